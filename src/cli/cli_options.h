#pragma once
// What the command line asks for, once parsed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "station/collector_address.h"
#include "station/selection.h"

enum class CliCommand {
    kList,
    kInfo,
    kImageInfo,
    kBurn,
    kVerify,
    kDump,
    kWait,
    kStation,
    kReport,
    kSend
};

enum class ProgressMode { kAuto, kBar, kLines, kJson, kNone };

struct CliOptions {
    CliCommand command = CliCommand::kList;
    std::wstring file;  // image (burn, verify, image-info) or output file (dump; "-": stdout)
    DeviceSelection selection;

    bool noVerify = false;    // burn: no second pass
    bool skipIfSame = false;  // burn: compare first, write only when different
    bool dryRun = false;      // burn: tell what would be done, change nothing
    bool raw = false;  // burn, station: the file is meant as it is, even if it looks like text
    std::optional<std::string> expectSha256;  // burn, verify, station: lower-case hex
    bool force = false;                       // dump: overwrite an existing file
    bool waitGone = false;                    // wait: until no matching device is left
    std::optional<int> waitCount;             // wait: until this many matching devices are present
    bool fullCompare = false;                 // verify: read everything and place every difference

    // station (its product and ports are in selection)
    std::optional<std::filesystem::path> logFile;  // one JSON record per finished device
    bool verifyOnly = false;               // compare each device with the image; write nothing
    std::optional<int> count;              // stop after this many finished devices
    std::optional<int> stopAfterFailures;  // start no new runs after this many failures in a row
    // --tag KEY=VALUE, in the order given, each key once: copied into every record
    std::vector<std::pair<std::string, std::string>> tags;

    // report
    std::vector<std::wstring> reportFiles;  // one or more records files
    std::optional<std::string> since;       // only records that started at or after this time
    std::optional<std::string> until;       // only records that started before this time
    std::optional<std::wstring> html;       // the page to write

    // station --send-to, send --to: the collector's RELP listener, "HOST:PORT"
    std::optional<std::string> collector;
    // --send-plain, send --plain: RELP without TLS, asked for in so many words (a line's own
    // network)
    bool plainRelp = false;
    // Else RELP over TLS (--send-ca/--send-cert/--send-key, send --ca/--cert/--key): the line
    // CA the collector's certificate must come from, this station's certificate and its key
    std::wstring collectorCa;
    std::wstring collectorCert;
    std::wstring collectorKey;
    bool follow = false;  // send: keep sending what is appended until interrupted

    bool json = false;
    bool jsonLines = false;  // one JSON object per device as it finishes, then a summary
    ProgressMode progress = ProgressMode::kAuto;
    bool quiet = false;
    bool verbose = false;
    std::optional<std::wstring> simFolder;  // simulated devices instead of the system's
};

// The name the command has on the command line.
const char* CommandName(CliCommand command);

// dump -: the memory goes to stdout.
inline bool DumpsToStdout(const CliOptions& options) {
    return options.command == CliCommand::kDump && options.file == L"-";
}
