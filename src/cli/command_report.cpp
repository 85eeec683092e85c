// report: the figures of station records files, as text or as one JSON document, and with
// --html as one page with charts.

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/command_context.h"
#include "cli/exit_codes.h"
#include "cli/records_report.h"
#include "cli/report_figures.h"
#include "cli/report_page.h"
#include "cli/report_text.h"
#include "system/fs_path.h"
#include "system/iso_time.h"
#include "system/whole_file.h"
#include "text/utf8.h"
#include "tarvo_version.h"

namespace {

using Json = ReportJson;

std::int64_t Instant(const std::optional<std::string>& text) {
    std::int64_t instant = 0;
    if (text)
        ParseInstant(*text, &instant);  // checked with the command line
    return instant;
}

ReportPeriod PeriodOf(const CliOptions& options) {
    ReportPeriod period;
    if (options.since)
        period.since = Instant(options.since);
    if (options.until)
        period.until = Instant(options.until);
    return period;
}

std::string PeriodText(const CliOptions& options) {
    std::string text;
    if (options.since)
        text += "since " + *options.since;
    if (options.until)
        text += std::string(text.empty() ? "" : " ") + "until " + *options.until;
    return text;
}

// Reads every file into the reader. Empty, or the first file's error.
std::string ReadFiles(const std::vector<std::wstring>& files, RecordsReader* reader) {
    for (const std::wstring& path : files) {
        const std::string name = WideToUtf8(path);
        std::error_code code;
        if (std::filesystem::is_directory(FsPath(path), code))
            return "report " + name + " is a folder; give a records file";
        std::ifstream in(FsPath(path), std::ios::binary);
        if (!in)
            return "report: " + name + " cannot be read: " + std::strerror(errno);
        const std::uint64_t records = reader->Read(in, files.size() > 1 ? name : "");
        if (in.bad())
            return "report: reading " + name + " failed";
        if (records == 0)
            return "report: " + name +
                   " holds no record: no line of it is a station's JSON record with a recordId "
                   "(is it the --log file of a station?)";
    }
    return "";
}

// The page is refused where it would replace one of the records files read.
std::string WritePage(const CliOptions& options, const std::string& page) {
    const std::wstring& out = *options.html;
    std::error_code code;
    for (const std::wstring& file : options.reportFiles) {
        if (std::filesystem::equivalent(FsPath(out), FsPath(file), code))
            return "--html " + WideToUtf8(out) + " is a records file this report reads";
    }
    std::string error;
    if (SaveWholeFile(out, std::vector<std::uint8_t>(page.begin(), page.end()), true, &error) !=
        SaveOutcome::kSaved)
        return "--html " + WideToUtf8(out) + " cannot be written: " + error;
    return "";
}

std::string FilesText(const std::vector<std::wstring>& files) {
    std::string text;
    for (const std::wstring& file : files)
        text += (text.empty() ? "" : ", ") + WideToUtf8(file);
    return text;
}

}  // namespace

int RunReportCommand(const CliOptions& options, CliEnvironment& env) {
    const auto start = std::chrono::system_clock::now();
    const std::string files = FilesText(options.reportFiles);
    RecordsReader reader;
    std::string error = ReadFiles(options.reportFiles, &reader);
    RecordsReport report;
    if (error.empty())
        report = reader.Report(PeriodOf(options));
    if (error.empty() && options.html) {
        ReportPageHeading heading;
        heading.files = files;
        heading.period = PeriodText(options);
        heading.made = IsoUtc(start);
        error = WritePage(options, ReportPage(report, heading));
    }
    const int exitCode = error.empty() ? kExitOk : kExitImageRefused;
    if (!error.empty())
        *env.err << "tarvo-cli: error: " << error << "\n";
    if (options.json) {
        Json json;
        json["command"] = "report";
        json["version"] = kTarvoVersion;
        json["startTime"] = IsoUtc(start);
        json["endTime"] = IsoUtc(std::chrono::system_clock::now());
        json["file"] = options.reportFiles.empty() ? "" : WideToUtf8(options.reportFiles[0]);
        json["files"] = Json::array();
        for (const std::wstring& file : options.reportFiles)
            json["files"].push_back(WideToUtf8(file));
        json["since"] = options.since ? Json(*options.since) : Json();
        json["until"] = options.until ? Json(*options.until) : Json();
        if (error.empty()) {
            const Json figures = ReportFiguresJson(report);
            for (const auto& item : figures.items())
                json[item.key()] = item.value();
        } else {
            json["error"] = error;
        }
        json["ok"] = exitCode == kExitOk;
        json["exitCode"] = exitCode;
        *env.out << DumpJson(json) << "\n";
    } else if (error.empty()) {
        PrintReportText(*env.out, files, PeriodText(options), report);
    }
    env.out->flush();
    return exitCode;
}
