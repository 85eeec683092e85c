#pragma once
// The shift report as lines for a person at a terminal. Every text a record brought
// (messages, serial numbers, hosts, tags) has its control characters written out, so a
// record cannot move the cursor or colour the terminal it is read on.

#include <ostream>
#include <string>

#include "cli/records_report.h"

// files: how the report names what it read; period: "since ... until ...", or empty.
void PrintReportText(std::ostream& out, const std::string& files, const std::string& period,
                     const RecordsReport& report);
