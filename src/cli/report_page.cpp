/*
 * Builds the whole shift report as a single HTML page with its styles and SVG charts inline.
 * ReportPage turns the report into the same JSON that --json prints and hands it to one builder
 * per section, each returning finished markup. Figures are written through Shown, Number or
 * ChartValue, which attach the figure's path in that JSON and its exact value to the text or
 * chart. Text is escaped where it is joined into markup, so a builder's result must not be escaped
 * again, and raw text must not be passed where markup is expected.
 */
#include "cli/report_page.h"

#include <map>
#include <set>

#include "cli/report_figures.h"
#include "cli/svg_chart.h"

namespace {

const char kOk[] = "#2e7d32";
// Used both for units that failed their first attempt and for failed runs in the causes chart, so
// a change of colour shows in both.
const char kFailed[] = "#c62828";
const char kOutput[] = "#1565c0";
const char kYield[] = "#ef6c00";
const char kInterrupted[] = "#9e9e9e";

// Goes into the style element as it stands, without escaping, so it must never contain a closing
// style tag. Class names such as key, label, msg and rule-line are the ones the builders below
// write. The print block asks browsers to keep colours, which they may otherwise drop on paper
// along with the meaning of the charts.
const char kStyle[] = R"(
:root { font-family: system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
        color: #1a1a1a; background: #fff; }
body { margin: 0 auto; padding: 12px; max-width: 62rem; font-size: 16px; line-height: 1.4; }
h1 { font-size: 1.5rem; margin: 0 0 .25rem; }
h2 { font-size: 1.15rem; margin: 1.5rem 0 .4rem; }
.meta { color: #555; font-size: .9rem; overflow-wrap: anywhere; }
.keys { display: flex; flex-wrap: wrap; gap: .5rem 1.5rem; margin: .75rem 0; }
.key b { display: block; font-size: 1.9rem; }
.key .label { display: block; color: #555; font-size: .85rem; }
figure { margin: 0; break-inside: avoid; page-break-inside: avoid; }
figcaption, .rule-line { color: #555; font-size: .85rem; margin-top: .2rem; }
svg { width: 100%; height: auto; display: block; }
svg.grid { max-width: 100%; }
svg text { font-family: inherit; fill: #333; }
svg .axis, svg .legend { font-size: 11px; } svg .head { font-size: 12px; font-weight: 600; }
svg .cell { font-size: 13px; font-weight: 600; } svg .small { font-size: 10px; }
svg .rule { stroke: #e0e0e0; } svg .base { stroke: #777; }
.table { overflow-x: auto; }
table { border-collapse: collapse; font-size: .9rem; width: 100%; }
th, td { text-align: left; padding: .2rem .5rem; border-bottom: 1px solid #ddd;
         vertical-align: top; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
td.msg { overflow-wrap: anywhere; }
.none { color: #555; }
h2 { break-after: avoid; page-break-after: avoid; }
@media (max-width: 40rem) {
  svg .axis, svg .legend { font-size: 17px; } svg .head { font-size: 17px; }
  svg .cell { font-size: 19px; } svg .small { font-size: 15px; }
}
@media print {
  @page { size: A4; margin: 12mm; }
  body { max-width: none; padding: 0; font-size: 10pt; }
  * { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
}
)";

// Used for element text and for attribute values in double quotes, so the escaping has to cover
// quotes as well as angle brackets and ampersands.
std::string E(const std::string& text) {
    return HtmlEscaped(text);
}

// Starts with a space so that it can follow a tag name directly. The value is JSON text: a count
// gives data-value 12, a missing one null, and a string keeps its JSON quotes, escaped.
std::string Figure(const std::string& path, const ReportJson& value) {
    return " data-figure=\"" + E(path) + "\" data-value=\"" + E(DumpJson(value)) + "\"";
}

// A figure shown as text, with its place in --json.
std::string Shown(const std::string& path, const ReportJson& value, const std::string& text) {
    return "<span" + Figure(path, value) + ">" + E(text) + "</span>";
}

// For counts and other plain numbers. A string passed here would show its JSON quotes, so texts go
// to Shown with their own wording.
std::string Number(const std::string& path, const ReportJson& value) {
    return Shown(path, value, value.is_null() ? "-" : DumpJson(value));
}

std::string PercentText(const ReportJson& percent) {
    return percent.is_null() ? "-" : DumpJson(percent) + "%";
}

// Takes the two hour digits behind the "T": "2026-12-16T08:00:00.000Z" gives "08". This relies on
// InstantText's fixed layout with a four-digit year. The date is lost, so the charts put the full
// time in the bar's title.
std::string HourLabel(const std::string& iso) {
    return iso.substr(11, 2);
}

// The figure is ready markup from Shown or Number and goes in unescaped; the label is plain text.
std::string Key(const std::string& figure, const std::string& label) {
    return "<div class=\"key\"><b>" + figure + "</b><span class=\"label\">" + E(label) +
           "</span></div>";
}

// Title and rule are plain text and escaped here, the body is markup and is not. A null rule
// leaves out the line below the section.
std::string Section(const std::string& title, const std::string& body, const char* rule) {
    return "<section><h2>" + E(title) + "</h2>" + body +
           (rule ? "<p class=\"rule-line\">" + E(rule) + "</p>" : "") + "</section>\n";
}

std::string Keys(const ReportJson& json) {
    // Reading a const JSON object with [] requires the key to exist, so the names used here and
    // below must match those ReportFiguresJson writes. Renaming one there means renaming it here,
    // both in the lookup and in the path.
    const ReportJson& fpy = json["firstPassYield"];
    std::string keys = "<div class=\"keys\">";
    keys += Key(Shown("firstPassYield.percent", fpy["percent"], PercentText(fpy["percent"])),
                "first-pass yield");
    keys += Key(Number("firstPassYield.passedFirstAttempt", fpy["passedFirstAttempt"]) + " / " +
                    Number("firstPassYield.units", fpy["units"]),
                "units passed their first attempt");
    keys += Key(Number("records", json["records"]), "runs");
    keys += Key(Number("firstPassYield.interruptedRuns", fpy["interruptedRuns"]),
                "interrupted runs (not counted)");
    keys += Key(Number("firstPassYield.goldenRecords", fpy["goldenRecords"]),
                "golden samples left out");
    return keys + "</div>";
}

ChartFigure ChartValue(const std::string& path, const ReportJson& value) {
    return {path, DumpJson(value)};
}

std::string YieldAndOutput(const ReportJson& json) {
    BarChart chart;
    chart.title = "First-pass yield and output per hour";
    chart.series = {{"output (units first ok)", kOutput}};
    chart.lineName = "first-pass yield";
    chart.lineColour = kYield;
    chart.valueAxis = "units";
    const ReportJson& hours = json["hours"];
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const ReportJson& hour = hours[i];
        // The path of this hour in the JSON, such as "hours.0.", to which the field name is added.
        // The index has to be the one in the JSON list, so no hour may be skipped or reordered
        // without keeping it.
        const std::string at = "hours." + std::to_string(i) + ".";
        ChartBar bar;
        bar.label = HourLabel(hour["hour"].get<std::string>());
        bar.values = {hour["output"].get<double>()};
        bar.figures = {ChartValue(at + "output", hour["output"])};
        // An hour can have runs but no first attempt, for instance when all of them were
        // interrupted. Its percent is null and the bar gets no line value, since a point at 0
        // would read as every unit having failed.
        if (!hour["percent"].is_null()) {
            bar.linePercent = hour["percent"].get<double>();
            bar.lineFigure = ChartValue(at + "percent", hour["percent"]);
        }
        bar.title = hour["hour"].get<std::string>() + ": output " + DumpJson(hour["output"]) +
                    ", first-pass yield " + PercentText(hour["percent"]);
        chart.bars.push_back(bar);
    }
    return "<figure>" + BarChartSvg(chart) + "</figure>";
}

std::string UnitsPerHour(const ReportJson& json) {
    BarChart chart;
    chart.title = "Units per hour";
    chart.series = {{"passed first attempt", kOk},
                    {"failed first attempt", kFailed},
                    {"interrupted runs", kInterrupted}};
    chart.valueAxis = "units";
    const ReportJson& hours = json["hours"];
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const ReportJson& hour = hours[i];
        const std::string at = "hours." + std::to_string(i) + ".";
        const double units = hour["units"].get<double>();
        const double passed = hour["passedFirstAttempt"].get<double>();
        ChartBar bar;
        bar.label = HourLabel(hour["hour"].get<std::string>());
        // The failed part is not in the JSON and is worked out: 20 units with 18 passed give 18
        // and 2. The third value counts runs, not units, so the three need not add up to the
        // units.
        bar.values = {passed, units - passed, hour["interrupted"].get<double>()};
        // Same order as the values above. The failed part has no figure of its own and names
        // units, the number it is derived from.
        bar.figures = {ChartValue(at + "passedFirstAttempt", hour["passedFirstAttempt"]),
                       {at + "units", DumpJson(hour["units"])},
                       ChartValue(at + "interrupted", hour["interrupted"])};
        bar.title = hour["hour"].get<std::string>() + ": " + DumpJson(hour["units"]) + " units, " +
                    DumpJson(hour["passedFirstAttempt"]) + " passed first, " +
                    DumpJson(hour["interrupted"]) + " interrupted runs";
        chart.bars.push_back(bar);
    }
    return "<figure>" + BarChartSvg(chart) + "</figure>";
}

std::string CauseName(const ReportJson& group) {
    const std::string cause = group["cause"].get<std::string>();
    const std::string stage = group["stage"].get<std::string>();
    // Gives "timeout @ flash" with both parts, "timeout" without a stage, and "(no cause) @ flash"
    // without a cause.
    return (cause.empty() ? "(no cause)" : cause) + (stage.empty() ? "" : " @ " + stage);
}

// The groups of runs at key ("failures", "interrupted"), with their first example.
std::string CauseTable(const ReportJson& json, const std::string& key, bool withResult) {
    const ReportJson& groups = json[key];
    // The result column depends on withResult here and again in the rows; the two must change
    // together or the cells shift under the wrong headings.
    std::string table = "<div class=\"table\"><table><tr><th class=\"n\">runs</th>" +
                        std::string(withResult ? "<th>result</th>" : "") +
                        "<th>cause</th><th>stage</th><th>first example</th></tr>";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const ReportJson& group = groups[i];
        const std::string at = key + "." + std::to_string(i) + ".";
        // The class is written into the tag as it is, so it needs its leading space. The field
        // must be a JSON string, because get throws on null; CausesJson writes empty strings for
        // these, not nulls.
        const auto text = [&](const char* field, const char* cls) {
            return std::string("<td") + cls + ">" +
                   Shown(at + field, group[field], group[field].get<std::string>()) + "</td>";
        };
        // The result is only looked up when withResult is set, as groups written without it do not
        // have that key.
        table += "<tr><td class=\"n\">" + Number(at + "runs", group["runs"]) + "</td>" +
                 (withResult ? text("result", "") : "") + text("cause", "") + text("stage", "") +
                 text("example", " class=\"msg\"") + "</tr>";
    }
    return table + "</table></div>";
}

std::string Pareto(const ReportJson& json) {
    const ReportJson& failures = json["failures"];
    // Returning here also keeps the running share below from dividing by a total of 0.
    if (failures.empty())
        return "<p class=\"none\">No failed runs.</p>";
    // Summed over all the groups, not only those drawn, so that the line shows a share of all
    // failed runs, as the rule under the chart says.
    double total = 0;
    for (const ReportJson& group : failures)
        total += group["runs"].get<double>();
    BarChart chart;
    chart.title = "Failure causes (Pareto)";
    chart.series = {{"failed runs", kFailed}};
    chart.lineName = "running share";
    chart.lineColour = "#333";
    chart.valueAxis = "runs";
    double running = 0;
    // Only the first 12 groups are drawn, which are the largest because the report lists most runs
    // first; the table below the chart has them all. With more than 12 the line ends short of 100:
    // if the rest hold 5 of 100 runs, it ends at 95.
    for (std::size_t i = 0; i < failures.size() && i < 12; ++i) {
        const ReportJson& group = failures[i];
        running += group["runs"].get<double>();
        ChartBar bar;
        bar.label = group["cause"].get<std::string>();
        bar.values = {group["runs"].get<double>()};
        bar.figures = {ChartValue("failures." + std::to_string(i) + ".runs", group["runs"])};
        // Groups of 6, 3 and 1 runs give 60, 90 and 100. The share is worked out here and is not
        // in the JSON, so the bar gets no line figure.
        bar.linePercent = 100 * running / total;
        bar.title = CauseName(group) + ": " + DumpJson(group["runs"]) + " runs";
        chart.bars.push_back(bar);
    }
    return "<figure>" + BarChartSvg(chart) + "</figure>" + CauseTable(json, "failures", false);
}

std::string Interrupted(const ReportJson& json) {
    if (json["interrupted"].empty())
        return "<p class=\"none\">No interrupted runs.</p>";
    return CauseTable(json, "interrupted", true);
}

std::string Grid(const ReportJson& json) {
    const ReportJson& entries = json["stationSockets"];
    if (entries.empty())
        return "<p class=\"none\">No unit had a first attempt.</p>";
    GridChart grid;
    grid.title = "First-pass yield per station and socket";
    // Hosts and sockets are collected first and numbered afterwards, since a position is known
    // only once all names are in. Both containers sort, so rows and columns come out in name order
    // whatever the order of the entries.
    std::map<std::string, std::size_t> rows;
    std::set<std::string> columnSet;
    for (const ReportJson& entry : entries) {
        rows.emplace(entry["host"].get<std::string>(), 0);
        columnSet.insert(entry["socket"].get<std::string>());
    }
    for (auto& [host, index] : rows) {
        index = grid.rows.size();
        // Only the label is replaced; the map keeps the empty name as its key, so the lookup below
        // still finds the row.
        grid.rows.push_back(host.empty() ? "(no host)" : host);
    }
    std::map<std::string, std::size_t> columns;
    for (const std::string& socket : columnSet) {
        columns[socket] = grid.columns.size();
        grid.columns.push_back(socket.empty() ? "-" : socket);
    }
    // Every cell starts empty, and only pairs that occur are filled. Entries for host A socket 1
    // and host B socket 2 make a grid of four cells, two of which stay empty.
    grid.cells.assign(grid.rows.size(), std::vector<std::optional<GridCell>>(grid.columns.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ReportJson& entry = entries[i];
        GridCell cell;
        if (!entry["percent"].is_null())
            cell.percent = entry["percent"].get<double>();
        // Puts the counts beside the percentage, as in "95.0% 19 of 20", so that a yield from very
        // few units can be recognised as such.
        cell.text = PercentText(entry["percent"]) + " " + DumpJson(entry["passedFirstAttempt"]) +
                    " of " + DumpJson(entry["units"]);
        cell.figure =
            ChartValue("stationSockets." + std::to_string(i) + ".percent", entry["percent"]);
        // The lookups cannot miss, as these same entries supplied the names. A second entry for
        // the same host and socket would replace the first, so the list must hold each pair once.
        grid.cells[rows.at(entry["host"].get<std::string>())]
                  [columns.at(entry["socket"].get<std::string>())] = cell;
    }
    return "<figure>" + GridChartSvg(grid) + "</figure>";
}

std::string Images(const ReportJson& json) {
    std::string table =
        "<div class=\"table\"><table><tr><th>image</th><th>sha256</th><th class=\"n\">runs</th>"
        "<th class=\"n\">ok</th></tr>";
    // There is no text for an empty list here, unlike the other tables: without images only the
    // heading row is shown.
    const ReportJson& images = json["images"];
    for (std::size_t i = 0; i < images.size(); ++i) {
        const ReportJson& image = images[i];
        const std::string at = "images." + std::to_string(i) + ".";
        // Shortened to 16 characters for display only; the full hash stays in the cell's
        // data-value.
        const std::string sha = image["sha256"].get<std::string>();
        table += "<tr><td class=\"msg\">" +
                 Shown(at + "path", image["path"], image["path"].get<std::string>()) + "</td><td>" +
                 Shown(at + "sha256", image["sha256"], sha.substr(0, 16)) +
                 "</td><td class=\"n\">" + Number(at + "runs", image["runs"]) +
                 "</td><td class=\"n\">" + Number(at + "ok", image["ok"]) + "</td></tr>";
    }
    return table + "</table></div>";
}

std::string Sessions(const ReportJson& json) {
    const ReportJson& sessions = json["sessions"];
    if (sessions.empty())
        return "<p class=\"none\">No session records.</p>";
    std::string table =
        "<div class=\"table\"><table><tr><th>started</th><th>station</th><th>operator</th>"
        "<th>lot</th><th>image</th><th>runs</th><th>stopped</th></tr>";
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const ReportJson& session = sessions[i];
        const std::string at = "sessions." + std::to_string(i) + ".";
        // Operator, lot, stop time and stop reason may be null and show as "-". The key serves for
        // both lookup and path, so only direct fields of the session fit here, not image.sha256.
        const auto text = [&](const char* key) {
            const ReportJson& value = session[key];
            return Shown(at + key, value, value.is_null() ? "-" : value.get<std::string>());
        };
        // Collects markup such as "failed 2, ok 18" with each number tied to its path. The result
        // names are therefore escaped one by one, and the whole is not escaped again below.
        std::string runs;
        for (const auto& item : session["runs"].items())
            runs += (runs.empty() ? "" : ", ") + E(item.key()) + " " +
                    Number(at + "runs." + item.key(), item.value());
        const std::string sha = session["image"]["sha256"].get<std::string>();
        table += "<tr><td>" + text("started") + "</td><td>" + text("host") + "</td><td>" +
                 text("operator") + "</td><td>" + text("lot") + "</td><td>" +
                 Shown(at + "image.sha256", session["image"]["sha256"],
                       sha.empty() ? "-" : sha.substr(0, 12)) +
                 "</td><td>" + (runs.empty() ? "none" : runs) + "</td><td>" + text("stopped") +
                 (session["stopReason"].is_null() ? "" : " (" + text("stopReason") + ")") +
                 "</td></tr>";
    }
    return table + "</table></div>";
}

std::string Serials(const ReportJson& json) {
    const ReportJson& serials = json["serialsSeenMoreThanOnce"];
    if (serials.empty())
        return "<p class=\"none\">None.</p>";
    std::string table =
        "<div class=\"table\"><table><tr><th>serial number</th><th class=\"n\">runs</th>"
        "<th>results in order</th></tr>";
    for (std::size_t i = 0; i < serials.size(); ++i) {
        const ReportJson& serial = serials[i];
        const std::string at = "serialsSeenMoreThanOnce." + std::to_string(i) + ".";
        // Holds raw text, in the order of the runs, and is escaped once when it goes into the
        // cell. Markup added here would show up as text.
        std::string results;
        for (const ReportJson& result : serial["results"])
            results += (results.empty() ? "" : ", ") + result.get<std::string>();
        table += "<tr><td>" +
                 Shown(at + "serialNumber", serial["serialNumber"],
                       serial["serialNumber"].get<std::string>()) +
                 "</td><td class=\"n\">" + Number(at + "runs", serial["runs"]) + "</td><td>" +
                 E(results) + "</td></tr>";
    }
    return table + "</table></div>";
}

}  // namespace

std::string ReportPage(const RecordsReport& report, const ReportPageHeading& heading) {
    // Built once and shared by all sections, so the list positions in their paths agree with one
    // another and with --json for the same report.
    const ReportJson json = ReportFiguresJson(report);
    // The policy blocks all loading and scripts and allows only inline styles, which the style
    // element needs. A script, web font or image added to the page will not work until the policy
    // names it. The charset comes first so that names beyond ASCII are read as UTF-8.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">"
        "<title>Shift report</title><style>" +
        std::string(kStyle) + "</style></head><body>\n";
    // The separators are markup, so the heading's parts are escaped one by one and not as a whole.
    // An empty period drops out together with its separator.
    page += "<header><h1>Shift report</h1><p class=\"meta\">" + E(heading.files) +
            (heading.period.empty() ? "" : " &middot; " + E(heading.period)) + " &middot; made " +
            E(heading.made) + "</p></header>\n";
    page += Section("First-pass yield", Keys(json), kRuleFirstPass);
    page +=
        Section("First-pass yield and output per hour (UTC)", YieldAndOutput(json), kRuleOutput);
    page += Section("Failure causes", Pareto(json), kRuleCauses);
    page += Section("Interrupted runs", Interrupted(json), nullptr);
    page += Section("Yield per station and socket", Grid(json), kRuleGrid);
    page += Section("Units per hour (UTC)", UnitsPerHour(json), kRuleUnits);
    page += Section("Images", Images(json), nullptr);
    page += Section("Sessions", Sessions(json), kRuleSessions);
    page += Section("Serial numbers seen more than once", Serials(json), nullptr);
    return page + "</body></html>\n";
}
