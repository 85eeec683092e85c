#include "cli/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/escaped_text.h"

namespace {

constexpr double kWidth = 640;
constexpr double kHeight = 240;
constexpr double kLeft = 44;   // room for the value axis
constexpr double kRight = 44;  // and for the percent axis
constexpr double kTop = 22;
constexpr double kBottom = 52;  // labels (on two lines where long) and legend

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string shown = text;
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0)
        shown.resize(shown.size() - 2);
    return shown;
}

std::string Attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + HtmlEscaped(value) + "\"";
}

std::string FigureAttributes(const ChartFigure& figure) {
    return Attribute("data-figure", figure.path) + Attribute("data-value", figure.value);
}

// A round step for an axis up to top: 1, 2 or 5 times a power of ten, about four lines.
double AxisStep(double top) {
    const double raw = std::max(top / 4, 1.0);
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw)
            return factor * power;
    }
    return 10 * power;
}

std::string Text(double x, double y, const std::string& text, const char* anchor,
                 const char* cls = "axis") {
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor +
           "\" class=\"" + cls + "\">" + HtmlEscaped(text) + "</text>";
}

std::string Legend(const BarChart& chart) {
    std::string svg;
    double x = kLeft;
    const double y = kHeight - 8;
    for (const ChartSeries& series : chart.series) {
        svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y - 9) +
               "\" width=\"10\" height=\"10\" fill=\"" + series.colour + "\"/>";
        svg += Text(x + 14, y, series.name, "start", "legend");
        x += 26 + 9.5 * static_cast<double>(series.name.size());
    }
    if (!chart.lineName.empty()) {
        svg += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(y - 4) + "\" x2=\"" +
               Number(x + 14) + "\" y2=\"" + Number(y - 4) + "\" stroke=\"" + chart.lineColour +
               "\" stroke-width=\"2\"/>";
        svg += Text(x + 18, y, chart.lineName, "start", "legend");
    }
    return svg;
}

}  // namespace

std::string HtmlEscaped(const std::string& utf8) {
    std::string out;
    for (char c : ControlsEscaped(utf8)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string BarChartSvg(const BarChart& chart) {
    double top = 0;
    for (const ChartBar& bar : chart.bars) {
        double sum = 0;
        for (double value : bar.values)
            sum += value;
        top = std::max(top, sum);
    }
    const double step = AxisStep(top);
    const double axisTop = std::max(step, std::ceil(top / step) * step);
    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    const double baseline = kTop + plotHeight;
    const auto y = [&](double value) { return baseline - value / axisTop * plotHeight; };
    const auto yPercent = [&](double percent) { return baseline - percent / 100 * plotHeight; };

    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kWidth) + " " +
                      Number(kHeight) + "\" role=\"img\"" + Attribute("aria-label", chart.title) +
                      " xmlns=\"http://www.w3.org/2000/svg\">";
    for (double value = 0; value <= axisTop + step / 2; value += step) {
        svg += "<line x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kLeft + plotWidth) + "\" y1=\"" +
               Number(y(value)) + "\" y2=\"" + Number(y(value)) + "\" class=\"rule\"/>";
        svg += Text(kLeft - 4, y(value) + 4, Number(value), "end");
    }
    svg += Text(4, 11, chart.valueAxis, "start");
    if (!chart.lineName.empty()) {
        for (int percent = 0; percent <= 100; percent += 25)
            svg += Text(kLeft + plotWidth + 4, yPercent(percent) + 4, std::to_string(percent) + "%",
                        "start");
    }
    const std::size_t count = std::max<std::size_t>(chart.bars.size(), 1);
    const double slot = plotWidth / static_cast<double>(count);
    const double barWidth = std::max(slot * 0.7, 1.0);
    // Labels thinned to about twelve, so that a week of hours stays readable.
    const std::size_t every = std::max<std::size_t>(1, (chart.bars.size() + 11) / 12);
    bool labelsLong = false;
    for (const ChartBar& bar : chart.bars)
        labelsLong = labelsLong || bar.label.size() * 9.5 > slot;
    std::string points;
    std::string dots;
    for (std::size_t i = 0; i < chart.bars.size(); ++i) {
        const ChartBar& bar = chart.bars[i];
        const double x = kLeft + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        double sum = 0;
        svg += "<g>";
        if (!bar.title.empty())
            svg += "<title>" + HtmlEscaped(bar.title) + "</title>";
        for (std::size_t s = 0; s < bar.values.size() && s < chart.series.size(); ++s) {
            const double value = bar.values[s];
            svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y(sum + value)) + "\" width=\"" +
                   Number(barWidth) + "\" height=\"" + Number(y(sum) - y(sum + value)) +
                   "\" fill=\"" + chart.series[s].colour + "\"" +
                   (s < bar.figures.size() ? FigureAttributes(bar.figures[s]) : "") + "/>";
            sum += value;
        }
        svg += "</g>";
        // Long labels (words) take turns on two lines so that neighbours do not overlap.
        const double line = labelsLong && i % 2 == 1 ? 14 : 0;
        if (!bar.label.empty() && i % every == 0)
            svg += Text(x + barWidth / 2, baseline + 14 + line, bar.label, "middle");
        if (bar.linePercent) {
            const double cx = x + barWidth / 2;
            const double cy = yPercent(*bar.linePercent);
            points += (points.empty() ? "" : " ") + Number(cx) + "," + Number(cy);
            dots += "<circle cx=\"" + Number(cx) + "\" cy=\"" + Number(cy) + "\" r=\"3\" fill=\"" +
                    chart.lineColour + "\"" +
                    (bar.lineFigure ? FigureAttributes(*bar.lineFigure) : "") + "/>";
        }
    }
    if (!points.empty())
        svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + chart.lineColour +
               "\" stroke-width=\"2\"/>";
    svg += dots;
    svg += "<line x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kLeft + plotWidth) + "\" y1=\"" +
           Number(baseline) + "\" y2=\"" + Number(baseline) + "\" class=\"base\"/>";
    svg += Legend(chart);
    return svg + "</svg>";
}

std::string GridChartSvg(const GridChart& chart) {
    constexpr double kRowHead = 110;
    constexpr double kColumnHead = 22;
    constexpr double kCellWidth = 96;
    constexpr double kCellHeight = 40;
    const double width = kRowHead + kCellWidth * static_cast<double>(chart.columns.size());
    const double height = kColumnHead + kCellHeight * static_cast<double>(chart.rows.size());
    std::string svg = "<svg class=\"grid\" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
                      "\" role=\"img\"" + Attribute("aria-label", chart.title) +
                      " xmlns=\"http://www.w3.org/2000/svg\">";
    for (std::size_t c = 0; c < chart.columns.size(); ++c)
        svg += Text(kRowHead + kCellWidth * (static_cast<double>(c) + 0.5), kColumnHead - 6,
                    chart.columns[c], "middle", "head");
    for (std::size_t r = 0; r < chart.rows.size(); ++r) {
        const double top = kColumnHead + kCellHeight * static_cast<double>(r);
        svg += Text(kRowHead - 6, top + kCellHeight / 2 + 4, chart.rows[r], "end", "head");
        for (std::size_t c = 0; c < chart.columns.size(); ++c) {
            const auto& cell = chart.cells[r][c];
            if (!cell)
                continue;
            const double left = kRowHead + kCellWidth * static_cast<double>(c);
            // 80 % and less red, 100 % green: the spread a line sees between its sockets.
            const double hue =
                cell->percent ? std::clamp((*cell->percent - 80) / 20, 0.0, 1.0) * 120 : 0;
            const std::string fill =
                cell->percent ? "hsl(" + Number(hue) + ",70%,78%)" : std::string("#eeeeee");
            svg += "<rect x=\"" + Number(left + 1) + "\" y=\"" + Number(top + 1) + "\" width=\"" +
                   Number(kCellWidth - 2) + "\" height=\"" + Number(kCellHeight - 2) +
                   "\" fill=\"" + fill + "\"" + FigureAttributes(cell->figure) + "><title>" +
                   HtmlEscaped(cell->text) + "</title></rect>";
            const std::size_t split = cell->text.find(' ');
            svg += Text(left + kCellWidth / 2, top + 17, cell->text.substr(0, split), "middle",
                        "cell");
            if (split != std::string::npos)
                svg += Text(left + kCellWidth / 2, top + 32, cell->text.substr(split + 1), "middle",
                            "small");
        }
    }
    return svg + "</svg>";
}
