-- The table of station records and the views quality asks its questions through.
-- Run once as the database's owner, after its roles exist (records.md gives the commands):
--   psql -v ON_ERROR_STOP=1 -d tarvo -c 'SET ROLE tarvo_owner' -f tarvo-records.sql
-- Running it again changes nothing that is there already.
--
-- Roles, each allowed what its name says and nothing more:
--   tarvo_owner      owns the database, the tables, the views and the function; no login
--   tarvo_collector  the collector's rsyslog: may only call tarvo_insert_record()
--   tarvo_reconcile  tarvo-records-reconcile: may only read the record ids of tarvo_record
--                    and tarvo_rejected, through a temporary table of its own
--   tarvo_quality    reads the tables and the views; no login: quality's readers are its
--                    members

CREATE TABLE IF NOT EXISTS tarvo_record (
    record_id     uuid PRIMARY KEY,            -- recordId: a record sent twice is kept once
    received      timestamptz NOT NULL DEFAULT now(),
    kind          text NOT NULL DEFAULT 'device',  -- device: a run; session: a station's
                                                   -- start or stop (record->>'event')
    host          text,                        -- the station
    serial_number text,
    result        text,                        -- a run's: ok, failed, stopped, unplugged
    start_time    timestamptz NOT NULL,        -- a session's: when the station started
    end_time      timestamptz,
    port          text,
    image_path    text,
    image_sha256  text,
    stage         text,                        -- outcome.stage of a failed run
    message       text,
    record        jsonb NOT NULL               -- the whole record as the station wrote it
);
-- A table made before stations kept session records.
ALTER TABLE tarvo_record ADD COLUMN IF NOT EXISTS kind text NOT NULL DEFAULT 'device';
ALTER TABLE tarvo_record ALTER COLUMN result DROP NOT NULL;
CREATE INDEX IF NOT EXISTS tarvo_record_serial_time ON tarvo_record (serial_number, start_time);
CREATE INDEX IF NOT EXISTS tarvo_record_time ON tarvo_record (start_time);

-- Lines the collector was handed that are JSON with a recordId but that the table refuses
-- (a \u0000 jsonb cannot hold, a time that is no time, a wrong type): kept with the reason.
CREATE TABLE IF NOT EXISTS tarvo_rejected (
    id        bigserial PRIMARY KEY,
    received  timestamptz NOT NULL DEFAULT now(),
    record_id uuid,                  -- so that a reconciliation does not send it again
    reason    text NOT NULL,
    line      text NOT NULL
);
-- One row per record id: a refused record delivered again (a retry, a reconciliation) is kept
-- once. A table made before keeps the first row of each id.
DELETE FROM tarvo_rejected a USING tarvo_rejected b
WHERE a.record_id = b.record_id AND a.id > b.id;
DROP INDEX IF EXISTS tarvo_rejected_record_id;
CREATE UNIQUE INDEX IF NOT EXISTS tarvo_rejected_one_per_record ON tarvo_rejected (record_id);

-- The collector's one statement. Whatever the line holds, it returns normally: a refused line
-- goes to tarvo_rejected, so it never takes the other records of a batch down with it.
-- The line arrives as a quoted string parameter, never as SQL. It runs as the tables' owner:
-- pg_temp comes last in its search path, or PostgreSQL would look in the caller's temporary
-- schema first, where a table of the same name (with a trigger) would run the caller's code
-- with the owner's rights.
CREATE OR REPLACE FUNCTION tarvo_insert_record(line text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    r jsonb;
BEGIN
    BEGIN
        r := line::jsonb;
        IF jsonb_typeof(r) <> 'object' THEN
            RAISE EXCEPTION 'not a JSON object';
        END IF;
        -- A station's start or stop record: kept beside the runs, never counted as one.
        IF r->>'kind' = 'session' THEN
            IF jsonb_typeof(r->'event') IS DISTINCT FROM 'string'
               OR jsonb_typeof(r->'sessionId') IS DISTINCT FROM 'string'
               OR jsonb_typeof(r->'startTime') IS DISTINCT FROM 'string'
               OR coalesce(jsonb_typeof(r->'endTime'), 'null') NOT IN ('string', 'null')
               OR coalesce(jsonb_typeof(r->'message'), 'null') NOT IN ('string', 'null') THEN
                RAISE EXCEPTION 'a session record needs event, sessionId and startTime as text';
            END IF;
            INSERT INTO tarvo_record (record_id, kind, host, start_time, end_time, message,
                                      record)
            VALUES ((r->>'recordId')::uuid, 'session', r->>'host',
                    (r->>'startTime')::timestamptz, (r->>'endTime')::timestamptz,
                    r->>'message', r)
            ON CONFLICT (record_id) DO NOTHING;
            RETURN;
        END IF;
        -- The fields quality filters on hold text (or nothing), as tarvo-cli report expects.
        IF jsonb_typeof(r->'result') IS DISTINCT FROM 'string'
           OR jsonb_typeof(r->'startTime') IS DISTINCT FROM 'string' THEN
            RAISE EXCEPTION 'result and startTime must be text';
        END IF;
        IF coalesce(jsonb_typeof(r->'serialNumber'), 'null') NOT IN ('string', 'null')
           OR coalesce(jsonb_typeof(r->'message'), 'null') NOT IN ('string', 'null')
           OR coalesce(jsonb_typeof(r->'image'), 'null') NOT IN ('object', 'null')
           OR coalesce(jsonb_typeof(r->'outcome'), 'null') NOT IN ('object', 'null')
           OR coalesce(jsonb_typeof(r#>'{image,sha256}'), 'null') NOT IN ('string', 'null')
           OR coalesce(jsonb_typeof(r#>'{image,path}'), 'null') NOT IN ('string', 'null')
           OR coalesce(jsonb_typeof(r#>'{outcome,stage}'), 'null') NOT IN ('string', 'null') THEN
            RAISE EXCEPTION 'a field of the record has the wrong type';
        END IF;
        INSERT INTO tarvo_record (record_id, host, serial_number, result, start_time, end_time,
                                  port, image_path, image_sha256, stage, message, record)
        VALUES ((r->>'recordId')::uuid,
                r->>'host',
                r->>'serialNumber',
                r->>'result',
                (r->>'startTime')::timestamptz,
                (r->>'endTime')::timestamptz,
                r->>'port',
                r#>>'{image,path}',
                r#>>'{image,sha256}',
                r#>>'{outcome,stage}',
                r->>'message',
                r)
        ON CONFLICT (record_id) DO NOTHING;
    EXCEPTION WHEN others THEN
        -- Only text of the form of a UUID is cast, so this insert cannot fail in turn.
        INSERT INTO tarvo_rejected (record_id, reason, line)
        VALUES (substring(line from '"recordId"\s*:\s*"([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-'
                                     '[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"')::uuid,
                SQLERRM, line)
        ON CONFLICT (record_id) DO NOTHING;
    END;
END;
$$;
REVOKE ALL ON FUNCTION tarvo_insert_record(text) FROM PUBLIC;

-- Runs per station and hour, by result.
CREATE OR REPLACE VIEW tarvo_results_per_station_hour AS
SELECT host,
       date_trunc('hour', start_time AT TIME ZONE 'UTC') AS hour_utc,
       count(*) AS runs,
       count(*) FILTER (WHERE result = 'ok') AS ok,
       count(*) FILTER (WHERE result = 'failed') AS failed,
       count(*) FILTER (WHERE result NOT IN ('ok', 'failed')) AS other
FROM tarvo_record
WHERE kind = 'device'
GROUP BY 1, 2;

-- First-pass yield: of the serial numbers seen, how many passed on their first run.
CREATE OR REPLACE VIEW tarvo_first_pass_yield AS
WITH first_run AS (
    SELECT DISTINCT ON (serial_number) serial_number, result
    FROM tarvo_record
    WHERE kind = 'device' AND serial_number IS NOT NULL AND serial_number <> ''
    ORDER BY serial_number, start_time, record_id
)
SELECT count(*) AS serials,
       count(*) FILTER (WHERE result = 'ok') AS passed_first_run,
       round(100.0 * count(*) FILTER (WHERE result = 'ok') / nullif(count(*), 0), 1)
           AS yield_percent
FROM first_run;

-- Runs that did not end ok, by the stage they stopped in and the reason given.
CREATE OR REPLACE VIEW tarvo_failures_by_stage AS
SELECT coalesce(stage, '') AS stage,
       coalesce(message, '') AS reason,
       count(*) AS runs
FROM tarvo_record
WHERE kind = 'device' AND result <> 'ok'
GROUP BY 1, 2;

-- Serial numbers with more than one run, the stations and results of their runs.
CREATE OR REPLACE VIEW tarvo_serials_burned_more_than_once AS
SELECT serial_number,
       count(*) AS runs,
       min(start_time) AS first_run,
       max(start_time) AS last_run,
       string_agg(result, ',' ORDER BY start_time, record_id) AS results,
       string_agg(DISTINCT coalesce(host, ''), ',') AS hosts
FROM tarvo_record
WHERE kind = 'device' AND serial_number IS NOT NULL AND serial_number <> ''
GROUP BY serial_number
HAVING count(*) > 1;

-- Each station's session: when it started and stopped, why, its tags and how many runs it
-- recorded. stopped is null for a station still running or one that ended without a word
-- (killed, power lost): its runs after the last record may be missing.
CREATE OR REPLACE VIEW tarvo_station_sessions AS
SELECT s.record->>'sessionId' AS session_id,
       s.host,
       s.start_time AS started,
       e.end_time AS stopped,
       e.record->>'reason' AS stop_reason,
       e.record->>'exitCode' AS exit_code,
       s.record->'tags' AS tags,
       (SELECT count(*) FROM tarvo_record d
        WHERE d.kind = 'device' AND d.record->>'sessionId' = s.record->>'sessionId') AS runs
FROM tarvo_record s
LEFT JOIN tarvo_record e
       ON e.kind = 'session' AND e.record->>'event' = 'stop'
      AND e.record->>'sessionId' = s.record->>'sessionId'
WHERE s.kind = 'session' AND s.record->>'event' = 'start';

-- Who may do what. Temporary tables only for the reconciliation, which asks through one; the
-- other roles make none (PostgreSQL lets every role make them unless told otherwise).
DO $$
BEGIN
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO tarvo_reconcile',
                   current_database());
END;
$$;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tarvo_insert_record(text) TO tarvo_collector;
GRANT SELECT (record_id) ON tarvo_record, tarvo_rejected TO tarvo_reconcile;
GRANT SELECT ON tarvo_record, tarvo_rejected, tarvo_results_per_station_hour,
                tarvo_first_pass_yield, tarvo_failures_by_stage,
                tarvo_serials_burned_more_than_once, tarvo_station_sessions TO tarvo_quality;
