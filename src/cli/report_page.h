#pragma once
// The shift report as one self-contained HTML page: charts as inline SVG, styles inline, no
// script, font or image loaded from anywhere (its Content-Security-Policy forbids it). It
// prints on A4 and reads on a phone. Every figure it shows is marked with where --json has
// it (data-figure, data-value), and every text from a record is escaped.

#include <string>

#include "cli/records_report.h"

struct ReportPageHeading {
    std::string files;   // what was read
    std::string period;  // "since ... until ...", or empty
    std::string made;    // when the report was made, ISO 8601 UTC
};

std::string ReportPage(const RecordsReport& report, const ReportPageHeading& heading);
