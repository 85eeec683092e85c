#pragma once
// Charts as inline SVG, drawn from figures with no script: bars with an optional line over
// them (a second scale of 0 to 100 %) and a grid of coloured cells. Every mark that shows a
// figure carries it as data-figure (where in the report's JSON it is) and data-value, so
// that a page can be checked against --json.

#include <optional>
#include <string>
#include <vector>

// One figure as a page shows it: its place in the report's JSON and its value there.
struct ChartFigure {
    std::string path;   // "hours.3.output"
    std::string value;  // as JSON: 12, 95.0, null
};

struct ChartBar {
    std::string label;  // under the bar; empty: none
    // Stacked from the bottom, in the order of the chart's series.
    std::vector<double> values;
    std::vector<ChartFigure> figures;   // one per value
    std::optional<double> linePercent;  // the line's point over this bar
    std::optional<ChartFigure> lineFigure;
    std::string title;  // a tooltip
};

struct ChartSeries {
    std::string name;
    std::string colour;  // a CSS colour
};

struct BarChart {
    std::string title;  // the SVG's accessible name
    std::vector<ChartSeries> series;
    std::vector<ChartBar> bars;
    std::string lineName;  // empty: no line
    std::string lineColour;
    std::string valueAxis;  // "units", "runs"
};

std::string BarChartSvg(const BarChart& chart);

struct GridCell {
    std::optional<double> percent;  // empty: no units there
    std::string text;               // "95.0% (19 of 20)"
    ChartFigure figure;
};

struct GridChart {
    std::string title;
    std::vector<std::string> rows;
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<GridCell>>> cells;  // [row][column]; empty: none
};

std::string GridChartSvg(const GridChart& chart);

// Text for HTML or SVG: & < > " ' as entities, control characters written out.
std::string HtmlEscaped(const std::string& utf8);
