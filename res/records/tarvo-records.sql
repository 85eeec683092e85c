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

-- The views. What they count by is kept beside each record (generated columns, computed
-- once at insert), so that a view reads indexes instead of taking every record apart. The
-- counting rule (docs/records.md) is the one tarvo-cli report applies to station files:
--   unit           a serial number; a record without one is a unit of its own (one plug)
--   first attempt  a unit's first run that ended by itself (result ok or failed)
--   interrupted    runs stopped, unplugged or not run: never a first attempt
--   first-pass yield = units whose first attempt was ok / units with a first attempt
--   golden samples (tags.golden = "yes") are left out of every figure but a session's runs.

-- The cause of a record written before records carried outcome.cause, from its result, stage
-- and message: the same words tarvo-cli report gives such a record.
CREATE OR REPLACE FUNCTION tarvo_record_cause(result text, stage text, message text)
RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE
        WHEN result = 'ok' THEN NULL
        WHEN result = 'stopped' THEN 'stopped'
        WHEN result = 'unplugged' THEN 'unplugged'
        WHEN strpos(coalesce(message, ''), 'in use by another program') > 0 THEN 'in-use'
        WHEN strpos(coalesce(message, ''), 'cannot be locked') > 0 THEN 'lock-failed'
        WHEN strpos(coalesce(message, ''), 'cannot be opened') > 0 THEN 'open-failed'
        WHEN strpos(coalesce(message, ''), 'is gone') > 0 THEN 'unplugged'
        WHEN strpos(coalesce(message, ''), 'no thread') > 0 THEN 'no-thread'
        WHEN strpos(coalesce(message, ''), 'not answer') > 0
          OR strpos(coalesce(message, ''), 'stopped answering') > 0 THEN 'no-answer'
        WHEN stage = 'write' THEN 'write-failed'
        WHEN stage = 'read-back' THEN 'read-back-differs'
        WHEN stage = 'commit' THEN 'commit-failed'
        WHEN stage = 'serial-number-area' THEN 'serial-area'
        WHEN stage IN ('verify', 'compare') AND strpos(coalesce(message, ''), 'differs') > 0
            THEN 'verify-differs'
        ELSE 'other'
    END
$$;

-- Text of a field only where the record holds text there, as tarvo-cli report reads it.
CREATE OR REPLACE FUNCTION tarvo_record_text(r jsonb, path text[]) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN jsonb_typeof(r #> path) = 'string' THEN r #>> path END
$$;

-- Adding these to a table that holds records rewrites it once.
ALTER TABLE tarvo_record
    ADD COLUMN IF NOT EXISTS unit text GENERATED ALWAYS AS (
        CASE WHEN coalesce(serial_number, '') <> '' THEN 'serial:' || serial_number
             ELSE 'plug:' || record_id::text END) STORED,
    ADD COLUMN IF NOT EXISTS cause text GENERATED ALWAYS AS (
        CASE WHEN kind <> 'device' OR result = 'ok' THEN NULL
             ELSE coalesce(nullif(tarvo_record_text(record, '{outcome,cause}'), ''),
                           tarvo_record_cause(result, stage, message)) END) STORED,
    ADD COLUMN IF NOT EXISTS socket text GENERATED ALWAYS AS (
        coalesce(nullif(tarvo_record_text(record, '{socket}'), ''),
                 tarvo_record_text(record, '{port}'), '')) STORED,
    ADD COLUMN IF NOT EXISTS session_id text GENERATED ALWAYS AS (
        lower(tarvo_record_text(record, '{sessionId}'))) STORED,
    ADD COLUMN IF NOT EXISTS golden boolean GENERATED ALWAYS AS (
        coalesce(tarvo_record_text(record, '{tags,golden}') = 'yes', false)) STORED,
    ADD COLUMN IF NOT EXISTS hour_utc timestamp GENERATED ALWAYS AS (
        date_trunc('hour', start_time AT TIME ZONE 'UTC')) STORED;

CREATE INDEX IF NOT EXISTS tarvo_record_sessions
    ON tarvo_record (session_id) WHERE kind = 'session';

-- Tallies the views read instead of every record: kept by a trigger as records arrive, in
-- any order (a record sent again later by a reconciliation may be a unit's first attempt).
-- Records are only ever added; after deleting records, SELECT tarvo_refresh_tallies().
CREATE TABLE IF NOT EXISTS tarvo_unit (
    unit          text PRIMARY KEY,   -- 'serial:' and the serial number, or 'plug:' and the id
    serial_number text,
    runs          bigint NOT NULL,    -- its runs, golden samples left out
    -- Its first attempt (the first run that ended by itself); null while it has none.
    first_record  uuid,
    first_start   timestamptz,
    host          text,
    socket        text,
    hour_utc      timestamp,
    result        text
);
-- The runs of serial numbers seen more than once (golden samples left out).
CREATE TABLE IF NOT EXISTS tarvo_serial_run (
    serial_number text NOT NULL, start_time timestamptz NOT NULL, record_id uuid PRIMARY KEY,
    result text, host text);
CREATE INDEX IF NOT EXISTS tarvo_serial_run_serial ON tarvo_serial_run (serial_number);
CREATE TABLE IF NOT EXISTS tarvo_runs_per_station_hour (
    host text, hour_utc timestamp, runs bigint, ok bigint, failed bigint,
    PRIMARY KEY (host, hour_utc));
CREATE TABLE IF NOT EXISTS tarvo_first_attempts_per_station_hour (
    host text, hour_utc timestamp, units bigint, passed bigint, PRIMARY KEY (host, hour_utc));
CREATE TABLE IF NOT EXISTS tarvo_first_attempts_per_station_socket (
    host text, socket text, units bigint, passed bigint, PRIMARY KEY (host, socket));
CREATE TABLE IF NOT EXISTS tarvo_session_runs (
    session_id text PRIMARY KEY, runs bigint, ok bigint, failed bigint);
-- Runs that did not end ok by result, stage and cause, with the first of them as example.
CREATE TABLE IF NOT EXISTS tarvo_cause_runs (
    result text, stage text, cause text, runs bigint,
    first_start timestamptz, first_record uuid, example text,
    PRIMARY KEY (result, stage, cause));

-- Counts a first attempt in (or, with step -1, out of) its station's hour and socket.
CREATE OR REPLACE FUNCTION tarvo_count_first_attempt(host text, socket text, hour timestamp,
                                                      result text, step int) RETURNS void
LANGUAGE sql SET search_path = pg_catalog, public, pg_temp AS $$
    INSERT INTO tarvo_first_attempts_per_station_hour AS t VALUES
        ($1, $3, $5, CASE WHEN $4 = 'ok' THEN $5 ELSE 0 END)
    ON CONFLICT (host, hour_utc) DO UPDATE
        SET units = t.units + excluded.units, passed = t.passed + excluded.passed;
    INSERT INTO tarvo_first_attempts_per_station_socket AS t VALUES
        ($1, $2, $5, CASE WHEN $4 = 'ok' THEN $5 ELSE 0 END)
    ON CONFLICT (host, socket) DO UPDATE
        SET units = t.units + excluded.units, passed = t.passed + excluded.passed;
$$;

CREATE OR REPLACE FUNCTION tarvo_tally_record() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    u tarvo_unit;
    station text := coalesce(NEW.host, '');
    attempt boolean := NEW.result IN ('ok', 'failed');
BEGIN
    INSERT INTO tarvo_session_runs AS t VALUES
        (coalesce(NEW.session_id, ''), 1, (NEW.result = 'ok')::int, (NEW.result = 'failed')::int)
    ON CONFLICT (session_id) DO UPDATE
        SET runs = t.runs + 1, ok = t.ok + excluded.ok, failed = t.failed + excluded.failed;
    IF NEW.golden THEN
        RETURN NULL;
    END IF;
    INSERT INTO tarvo_runs_per_station_hour AS t VALUES
        (station, NEW.hour_utc, 1, (NEW.result = 'ok')::int, (NEW.result = 'failed')::int)
    ON CONFLICT (host, hour_utc) DO UPDATE
        SET runs = t.runs + 1, ok = t.ok + excluded.ok, failed = t.failed + excluded.failed;
    IF NEW.result <> 'ok' THEN
        INSERT INTO tarvo_cause_runs AS t VALUES
            (NEW.result, coalesce(NEW.stage, ''), coalesce(NEW.cause, ''), 1, NEW.start_time,
             NEW.record_id, coalesce(NEW.message, ''))
        ON CONFLICT (result, stage, cause) DO UPDATE
            SET runs = t.runs + 1,
                first_start = least(t.first_start, excluded.first_start),
                first_record = CASE WHEN (excluded.first_start, excluded.first_record)
                                         < (t.first_start, t.first_record)
                                    THEN excluded.first_record ELSE t.first_record END,
                example = CASE WHEN (excluded.first_start, excluded.first_record)
                                    < (t.first_start, t.first_record)
                               THEN excluded.example ELSE t.example END;
    END IF;
    -- The unit's row with this run counted, locked until the transaction ends: two records
    -- of one unit arriving at once are counted in turn.
    INSERT INTO tarvo_unit AS t (unit, serial_number, runs) VALUES (NEW.unit, NEW.serial_number, 1)
    ON CONFLICT (unit) DO UPDATE SET runs = t.runs + 1
    RETURNING * INTO u;
    IF coalesce(NEW.serial_number, '') <> '' AND u.runs > 1 THEN
        IF u.runs = 2 THEN  -- its second run: the first joins it
            INSERT INTO tarvo_serial_run
            SELECT serial_number, start_time, record_id, result, host FROM tarvo_record
            WHERE serial_number = NEW.serial_number AND kind = 'device' AND NOT golden
              AND record_id <> NEW.record_id;
        END IF;
        INSERT INTO tarvo_serial_run
        VALUES (NEW.serial_number, NEW.start_time, NEW.record_id, NEW.result, NEW.host);
    END IF;
    IF NOT attempt OR (u.first_record IS NOT NULL
                       AND (u.first_start, u.first_record) < (NEW.start_time, NEW.record_id)) THEN
        RETURN NULL;
    END IF;
    IF u.first_record IS NOT NULL THEN
        PERFORM tarvo_count_first_attempt(u.host, u.socket, u.hour_utc, u.result, -1);
    END IF;
    UPDATE tarvo_unit SET first_record = NEW.record_id, first_start = NEW.start_time,
                          host = station, socket = NEW.socket, hour_utc = NEW.hour_utc,
                          result = NEW.result
    WHERE unit = NEW.unit;
    PERFORM tarvo_count_first_attempt(station, NEW.socket, NEW.hour_utc, NEW.result, 1);
    RETURN NULL;
END;
$$;

DROP TRIGGER IF EXISTS tarvo_tally ON tarvo_record;
CREATE TRIGGER tarvo_tally AFTER INSERT ON tarvo_record
    FOR EACH ROW WHEN (NEW.kind = 'device') EXECUTE FUNCTION tarvo_tally_record();

-- Counts the tallies again from the records: once when they are first made, and after
-- records were deleted.
CREATE OR REPLACE FUNCTION tarvo_refresh_tallies() RETURNS void
LANGUAGE sql SET search_path = pg_catalog, public, pg_temp AS $$
    TRUNCATE tarvo_unit, tarvo_runs_per_station_hour, tarvo_first_attempts_per_station_hour,
             tarvo_first_attempts_per_station_socket, tarvo_session_runs, tarvo_cause_runs,
             tarvo_serial_run;
    INSERT INTO tarvo_cause_runs
    SELECT DISTINCT ON (result, coalesce(stage, ''), coalesce(cause, ''))
           result, coalesce(stage, ''), coalesce(cause, ''),
           count(*) OVER (PARTITION BY result, coalesce(stage, ''), coalesce(cause, '')),
           start_time, record_id, coalesce(message, '')
    FROM tarvo_record WHERE kind = 'device' AND result <> 'ok' AND NOT golden
    ORDER BY result, coalesce(stage, ''), coalesce(cause, ''), start_time, record_id;
    INSERT INTO tarvo_session_runs
    SELECT coalesce(session_id, ''), count(*), count(*) FILTER (WHERE result = 'ok'),
           count(*) FILTER (WHERE result = 'failed')
    FROM tarvo_record WHERE kind = 'device' GROUP BY 1;
    INSERT INTO tarvo_runs_per_station_hour
    SELECT coalesce(host, ''), hour_utc, count(*), count(*) FILTER (WHERE result = 'ok'),
           count(*) FILTER (WHERE result = 'failed')
    FROM tarvo_record WHERE kind = 'device' AND NOT golden GROUP BY 1, 2;
    INSERT INTO tarvo_unit
    SELECT r.unit, min(r.serial_number), count(*), f.record_id, f.start_time,
           coalesce(f.host, ''), f.socket, f.hour_utc, f.result
    FROM tarvo_record r
    LEFT JOIN (SELECT DISTINCT ON (unit) unit, record_id, start_time, host, socket, hour_utc,
                      result
               FROM tarvo_record
               WHERE kind = 'device' AND result IN ('ok', 'failed') AND NOT golden
               ORDER BY unit, start_time, record_id) f ON f.unit = r.unit
    WHERE r.kind = 'device' AND NOT r.golden
    GROUP BY r.unit, f.record_id, f.start_time, f.host, f.socket, f.hour_utc, f.result;
    INSERT INTO tarvo_serial_run
    SELECT r.serial_number, r.start_time, r.record_id, r.result, r.host
    FROM tarvo_unit u JOIN tarvo_record r ON r.serial_number = u.serial_number
    WHERE u.runs > 1 AND u.serial_number <> '' AND r.kind = 'device' AND NOT r.golden;
    INSERT INTO tarvo_first_attempts_per_station_hour
    SELECT host, hour_utc, count(*), count(*) FILTER (WHERE result = 'ok')
    FROM tarvo_unit WHERE first_record IS NOT NULL GROUP BY 1, 2;
    INSERT INTO tarvo_first_attempts_per_station_socket
    SELECT host, socket, count(*), count(*) FILTER (WHERE result = 'ok')
    FROM tarvo_unit WHERE first_record IS NOT NULL GROUP BY 1, 2;
$$;
-- Tallies made now for a table that already holds records.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM tarvo_unit) AND EXISTS (SELECT 1 FROM tarvo_record) THEN
        PERFORM tarvo_refresh_tallies();
    END IF;
END $$;

-- Views whose columns changed since the first release; made again below.
DROP VIEW IF EXISTS tarvo_first_pass_yield, tarvo_failures_by_stage, tarvo_station_sessions,
                    tarvo_results_per_station_hour, tarvo_first_pass_yield_per_station_hour,
                    tarvo_first_pass_yield_per_station_socket,
                    tarvo_serials_burned_more_than_once, tarvo_first_attempts;

-- Runs per station and hour, by result; other: interrupted (stopped, unplugged, not run).
CREATE VIEW tarvo_results_per_station_hour AS
SELECT host, hour_utc, runs, ok, failed, runs - ok - failed AS other
FROM tarvo_runs_per_station_hour;

-- First-pass yield over everything; interrupted runs are counted apart.
CREATE VIEW tarvo_first_pass_yield AS
SELECT f.units, f.passed AS passed_first_attempt,
       round(100.0 * f.passed / nullif(f.units, 0), 1) AS yield_percent,
       r.runs - r.ok - r.failed AS interrupted_runs
FROM (SELECT coalesce(sum(units), 0) AS units, coalesce(sum(passed), 0) AS passed
      FROM tarvo_first_attempts_per_station_socket) f,
     (SELECT coalesce(sum(runs), 0) AS runs, coalesce(sum(ok), 0) AS ok,
             coalesce(sum(failed), 0) AS failed
      FROM tarvo_runs_per_station_hour) r;

-- First-pass yield per station and hour (UTC) of the first attempt.
CREATE VIEW tarvo_first_pass_yield_per_station_hour AS
SELECT host, hour_utc, units, passed AS passed_first_attempt,
       round(100.0 * passed / units, 1) AS yield_percent
FROM tarvo_first_attempts_per_station_hour WHERE units > 0;

-- First-pass yield per station and socket (the station file's socket name, else the port).
CREATE VIEW tarvo_first_pass_yield_per_station_socket AS
SELECT host, socket, units, passed AS passed_first_attempt,
       round(100.0 * passed / units, 1) AS yield_percent
FROM tarvo_first_attempts_per_station_socket WHERE units > 0;

-- Runs that did not end ok, by result, stage and cause, with the message of the first.
CREATE VIEW tarvo_failures_by_stage AS
SELECT result, stage, cause, runs, example FROM tarvo_cause_runs;

-- Serial numbers with more than one run, the stations and results of their runs. The runs
-- are put in order by one sort of them all (a window), not one sort per serial number.
CREATE VIEW tarvo_serials_burned_more_than_once AS
WITH ordered AS (
    SELECT serial_number,
           count(*) OVER w AS runs,
           min(start_time) OVER w AS first_run,
           max(start_time) OVER w AS last_run,
           string_agg(result, ',') OVER w AS results,
           row_number() OVER w AS n
    FROM tarvo_serial_run
    WINDOW w AS (PARTITION BY serial_number ORDER BY start_time, record_id
                 ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)
), hosts AS (
    SELECT serial_number, string_agg(host, ',') AS hosts
    FROM (SELECT DISTINCT serial_number, coalesce(host, '') AS host FROM tarvo_serial_run
          ORDER BY 1, 2) h
    GROUP BY 1
)
SELECT o.serial_number, o.runs, o.first_run, o.last_run, o.results, h.hosts
FROM ordered o JOIN hosts h USING (serial_number)
WHERE o.n = 1;

-- Each station's session: when it started and stopped, why, its operator, lot and image, and
-- the runs it recorded (golden samples included). stopped is null for a station still
-- running or one that ended without a word (killed, power lost): its runs after the last
-- record may be missing.
CREATE VIEW tarvo_station_sessions AS
SELECT s.session_id,
       s.host,
       s.start_time AS started,
       e.end_time AS stopped,
       e.record->>'reason' AS stop_reason,
       e.record->>'exitCode' AS exit_code,
       s.record->'tags' AS tags,
       tarvo_record_text(s.record, '{tags,operator}') AS operator,
       tarvo_record_text(s.record, '{tags,lot}') AS lot,
       tarvo_record_text(s.record, '{image,sha256}') AS image_sha256,
       tarvo_record_text(s.record, '{image,path}') AS image_path,
       coalesce(d.runs, 0) AS runs,
       coalesce(d.ok, 0) AS ok,
       coalesce(d.failed, 0) AS failed,
       coalesce(d.runs - d.ok - d.failed, 0) AS other
FROM tarvo_record s
LEFT JOIN tarvo_record e
       ON e.kind = 'session' AND e.record->>'event' = 'stop' AND e.session_id = s.session_id
LEFT JOIN tarvo_session_runs d ON d.session_id = s.session_id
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
