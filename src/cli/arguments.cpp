#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "cli/near_miss.h"
#include "cli/records_report.h"
#include "cli/usage_error.h"
#include "station/record_line.h"
#include "device/usb_port.h"
#include "station/record_tag.h"
#include "system/fs_path.h"
#include "system/tls_files.h"
#include "tarvo_version.h"
#include "text/utf8.h"

namespace {

const char kExitCodeTable[] =
    "Exit codes:\n"
    "  0    success (also: burn --skip-if-same found the device already identical)\n"
    "  1    a device operation failed (no answer, writing failed, device gone)\n"
    "  2    usage error (unknown command or option, bad value, dump target exists,\n"
    "       dump - onto a terminal)\n"
    "  3    no matching device, several without --all, or the wait timed out\n"
    "  4    verification mismatch: the device memory differs from the image\n"
    "  5    image file unreadable or refused (missing, empty, larger than 32768\n"
    "       bytes, a folder; burn: text, Intel HEX, S-record or ELF without --raw;\n"
    "       burn, verify: a SHA-256 other than --expect-sha256);\n"
    "       dump: the file (or stdout) cannot be written; report: the records file\n"
    "       cannot be read\n"
    "  129  SIGHUP, handled as Ctrl+C\n"
    "  130  interrupted (Ctrl+C): each run stopped after its current chunk\n"
    "  143  SIGTERM, handled as Ctrl+C\n"
    "With --all the exit code is 0 only when every device succeeded; otherwise the code\n"
    "the failed devices share, or 1 when they failed in different ways.";

// Station runs until Ctrl+C or --count: its codes are its own.
const char kStationExitCodeTable[] =
    "Exit codes:\n"
    "  0    every finished device succeeded (the station ended with --count)\n"
    "  1    a device failed (no answer, writing failed, unplugged during its run, a\n"
    "       verify mismatch); --stop-after-failures stopped the station\n"
    "  2    usage error (unknown option, bad value, no --device: the products attached\n"
    "       now are named)\n"
    "  5    image file unreadable or refused (missing, empty, larger than 32768 bytes,\n"
    "       a folder, text, Intel HEX, S-record or ELF without --raw, a SHA-256 other\n"
    "       than --expect-sha256); --log cannot be appended to; a record could not be\n"
    "       written (no more runs start)\n"
    "  129  SIGHUP, handled as Ctrl+C\n"
    "  130  interrupted (Ctrl+C): each run stopped after its current chunk\n"
    "  143  SIGTERM, handled as Ctrl+C";

// The program's options that station does not take: it shows a board or event lines and
// keeps its records with --log.
const char* const kNotForStation[] = {"json", "json-lines", "progress", "quiet"};

const char kHelpTip[] = "tarvo-cli help COMMAND (or COMMAND --help) shows a command's options.";

const char* const kProgressModes[] = {"auto", "bar", "lines", "json", "none"};

// Raw values of the options that the argument library only collects: every check and
// every message about them is ours.
struct RawValues {
    std::string file;
    std::string path;
    std::string device;
    std::string serial;
    std::vector<std::string> ports;
    std::string sim;
    std::string index;
    std::string wait;
    std::string count;
    std::string progress;
    std::string log;
    std::string since;
    std::string until;
    std::string html;
    std::vector<std::string> reportFiles;
    std::string collector;
    std::string ca;
    std::string cert;
    std::string key;
    std::string sha256;
    std::string stopAfterFailures;
    std::vector<std::string> tags;
};

struct Command {
    CliCommand command;
    const char* description;
    const char* file;  // name of the positional file, or null
    const char* fileMeaning;
    bool selection;
    bool all;
};

const Command kCommands[] = {
    {CliCommand::kList,
     "list the devices: index, VID:PID, report mode, path, serial number, revision and build",
     nullptr, nullptr, false, false},
    {CliCommand::kInfo, "revision and build of the selected device", nullptr, nullptr, true, true},
    {CliCommand::kImageInfo, "size, revision, build and last-write time of an image file", "FILE",
     "the image file", false, false},
    {CliCommand::kBurn, "burn the image, then verify it", "FILE", "the image to burn", true, true},
    {CliCommand::kVerify, "compare the device memory with the image; writes nothing", "FILE",
     "the image to compare with", true, true},
    {CliCommand::kDump, "read the whole 32768-byte memory into OUT (- : stdout)", "OUT",
     "the file to write the memory into; - writes it to stdout (not a terminal)", true, false},
    {CliCommand::kWait, "return when a matching device is present (--wait: at most SECONDS)",
     nullptr, nullptr, true, true},
    {CliCommand::kStation,
     "burn every device of the product --device names as it is plugged in, in parallel, each "
     "once, with a record of each (--log)",
     "FILE", "the image to burn", false, false},
    {CliCommand::kReport,
     "a shift report from station records files: first-pass yield, failures by stage and "
     "cause, per station, socket and hour, serial numbers seen more than once, images, "
     "sessions (--html: one page with charts)",
     "RECORDS.jsonl", "the records file a station keeps with --log", false, false},
    {CliCommand::kSend,
     "send a station's records file to the collector (RELP), each complete line once; its "
     "place is kept beside it (RECORDS.jsonl.sender)",
     "RECORDS.jsonl", "the records file a station keeps with --log", false, false},
};

// --port: the same values for every command that takes it.
void AddPortOption(CLI::App* command, RawValues* raw, const char* description) {
    command->add_option("--port", raw->ports, description)
        ->type_name("PORT")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->delimiter(',');
}

void AddReportOptions(CLI::App* command, RawValues* raw) {
    command
        ->add_option("--since", raw->since,
                     "only records that started at or after TIME (ISO 8601: 2026-12-16, "
                     "2026-12-16T06:00, ...T06:00:00+01:00; no offset: UTC)")
        ->type_name("TIME");
    command->add_option("--until", raw->until, "only records that started before TIME")
        ->type_name("TIME");
    command
        ->add_option("--html", raw->html,
                     "also write the report as one page with charts (self-contained: it "
                     "loads nothing)")
        ->type_name("OUT.html");
}

void AddRawOption(CLI::App* command, bool* raw, const char* verb) {
    command->add_flag("--raw", *raw,
                      std::string(verb) +
                          " FILE as it is even when it looks like text, Intel HEX, S-record or "
                          "ELF (refused otherwise, exit 5)");
}

void AddSha256Option(CLI::App* command, RawValues* raw) {
    command
        ->add_option("--expect-sha256", raw->sha256,
                     "refuse FILE (exit 5, nothing sent) unless its SHA-256 is HEX: pins the "
                     "image a line burns")
        ->type_name("HEX");
}

void AddSelection(CLI::App* command, RawValues* raw, DeviceSelection* selection, bool all) {
    command->add_option("--path", raw->path, "the device with this path (as `list` shows it)")
        ->type_name("PATH");
    command->add_option("--device", raw->device, "devices with these IDs, in hex")
        ->type_name("VID:PID");
    command
        ->add_option("--serial-number,--serial", raw->serial, "the device with this serial number")
        ->type_name("SN");
    AddPortOption(command, raw,
                  "the device on this USB port (bus and port chain as `list` shows it, e.g. "
                  "1-2.3); several ports: repeat it or separate them with commas");
    command
        ->add_option("--index", raw->index,
                     "the device at this place of `list`, from 0; interactive use only (a device "
                     "plugged in later can take its place): scripts use --serial-number or --path")
        ->type_name("N");
    command->add_option("--wait", raw->wait, "wait up to SECONDS for a matching device first")
        ->type_name("SECONDS");
    command->add_flag("--all", selection->all,
                      all ? "every matching device, in parallel" : "not allowed: one device only");
}

// --send-ca, --send-cert, --send-key (station) or --ca, --cert, --key (send).
void AddTlsOptions(CLI::App* command, RawValues* raw, const std::string& prefix) {
    command
        ->add_option(prefix + "ca", raw->ca,
                     "TLS: the line CA (PEM) the collector's certificate must come from, and "
                     "for its host name")
        ->type_name("FILE");
    command
        ->add_option(prefix + "cert", raw->cert,
                     kTlsTakesPkcs12 ? "TLS: this station's certificate (PEM, or a .pfx that "
                                       "holds its key too)"
                                     : "TLS: this station's certificate (PEM)")
        ->type_name("FILE");
    command
        ->add_option(prefix + "key", raw->key,
                     "TLS: this station's private key (PEM, without a password), readable by "
                     "this user only")
        ->type_name("FILE");
}

void AddStationOptions(CLI::App* command, RawValues* raw, CliOptions* options) {
    command
        ->add_option("--device", raw->device,
                     "the product to burn, in hex (required: a station burns only the product "
                     "it is told)")
        ->type_name("VID:PID");
    AddPortOption(command, raw,
                  "only devices plugged into these ports (as the board shows them, e.g. "
                  "1-2.3); several ports: repeat it or separate them with commas");
    command
        ->add_option("--log", raw->log,
                     "append one JSON line per finished device to RECORDS.jsonl, flushed to disk "
                     "before the result shows, and one when the station starts and stops")
        ->type_name("RECORDS.jsonl");
    command
        ->add_option("--send-to", raw->collector,
                     "send each record of --log to the collector's RELP listener as it is "
                     "written; what the collector did not acknowledge is sent when it is back")
        ->type_name("HOST:PORT");
    command->add_flag("--send-plain", options->plainRelp,
                      "--send-to over plain RELP: unencrypted and unchecked, for a line's own "
                      "network only (else TLS: give the next three)");
    AddTlsOptions(command, raw, "--send-");
    command->add_flag("--verify-only", options->verifyOnly,
                      "compare each device with the image; write nothing");
    command->add_flag("--no-verify", options->noVerify, "skip the verify after each burn");
    command->add_option("--count", raw->count, "stop after N devices have finished")
        ->type_name("N");
    command
        ->add_option("--stop-after-failures", raw->stopAfterFailures,
                     "start no new runs after N failures in a row (a fixture or image problem); "
                     "running ones finish; exit 1")
        ->type_name("N");
    command
        ->add_option("--tag", raw->tags,
                     "copy KEY=VALUE into every record (work order, lot, operator, fixture); "
                     "repeat it for more tags")
        ->type_name("KEY=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    AddRawOption(command, &options->raw, "burn");
    AddSha256Option(command, raw);
}

// "  -q, --quiet    no progress..." for each option of the program as a whole, so that each
// command's help shows them too.
bool StationTakes(const std::string& globalOption) {
    return std::find(std::begin(kNotForStation), std::end(kNotForStation), globalOption) ==
           std::end(kNotForStation);
}

std::string GlobalOptionsText(const CLI::App& app, CliCommand command) {
    std::ostringstream text;
    text << "Global options (before or after the command):\n";
    for (const CLI::Option* option : app.get_options()) {
        const std::string& name =
            option->get_lnames().empty() ? std::string() : option->get_lnames().front();
        if (name == "help" || name == "version")
            continue;
        if (command == CliCommand::kStation && !StationTakes(name))
            continue;
        std::string names;
        for (const std::string& s : option->get_snames())
            names += "-" + s + ",";
        for (const std::string& l : option->get_lnames())
            names += "--" + l + ",";
        names.pop_back();
        if (option->get_type_size() > 0)
            names += " " + option->get_type_name();
        // The columns of the library's own option lines.
        text << "  " << names << std::string(names.size() < 28 ? 28 - names.size() : 1, ' ')
             << option->get_description() << "\n";
    }
    return text.str();
}

// The program's command line as the argument library knows it.
class CommandLine {
  public:
    explicit CommandLine(CliOptions* options)
        : app_(
              "Burns a firmware image into USB audio devices over 65-byte HID reports, "
              "verifies it and reads the device memory back.",
              "tarvo-cli") {
        app_.allow_windows_style_options(false);
        app_.get_formatter()->label("SUBCOMMAND", "COMMAND");
        app_.get_formatter()->label("REQUIRED", "");
        app_.fallthrough();
        app_.require_subcommand(1);
        app_.footer(std::string(kHelpTip) + "\n\n" + kExitCodeTable);
        app_.set_version_flag("--version", std::string("tarvo-cli ") + kTarvoVersion,
                              "print the version and exit");
        app_.add_option("--sim", raw_.sim, "simulated devices: one sub-folder of DIR per device")
            ->type_name("DIR");
        app_.add_flag("--json", options->json, "print one JSON document on stdout");
        app_.add_flag("--json-lines", options->jsonLines,
                      "print a JSON object per device as it finishes, then a summary object");
        app_.add_option("--progress", raw_.progress,
                        "progress on stderr: auto (a bar on a terminal, else lines), bar, lines, "
                        "json, none")
            ->type_name("MODE");
        app_.add_flag("-q,--quiet", options->quiet, "no progress, no OK lines: only failures");
        app_.add_flag("-v,--verbose", options->verbose, "tell more on stderr");

        for (const Command& command : kCommands) {
            CLI::App* sub = app_.add_subcommand(CommandName(command.command), command.description);
            sub->group("Commands");
            sub->footer(
                GlobalOptionsText(app_, command.command) + "\n" + kHelpTip + "\n\n" +
                (command.command == CliCommand::kStation ? kStationExitCodeTable : kExitCodeTable));
            commands_[sub] = &command;
            if (command.command == CliCommand::kReport)
                sub->add_option(command.file, raw_.reportFiles, command.fileMeaning)
                    ->required()
                    ->type_name("");
            else if (command.file != nullptr)
                sub->add_option(command.file, raw_.file, command.fileMeaning)
                    ->required()
                    ->type_name("");
            if (command.selection)
                AddSelection(sub, &raw_, &options->selection, command.all);
            if (command.command == CliCommand::kBurn) {
                sub->add_flag("--no-verify", options->noVerify, "skip the verify after the burn");
                sub->add_flag("--skip-if-same", options->skipIfSame,
                              "compare first; write only when the memory differs");
                sub->add_flag("--dry-run", options->dryRun,
                              "read the device and check the image; write nothing");
                AddRawOption(sub, &options->raw, "burn");
                AddSha256Option(sub, &raw_);
            }
            if (command.command == CliCommand::kDump)
                sub->add_flag("--force", options->force, "overwrite an existing OUT");
            if (command.command == CliCommand::kStation)
                AddStationOptions(sub, &raw_, options);
            if (command.command == CliCommand::kReport)
                AddReportOptions(sub, &raw_);
            if (command.command == CliCommand::kSend) {
                sub->add_option("--to", raw_.collector, "the collector's RELP listener")
                    ->type_name("HOST:PORT");
                sub->add_flag("--plain", options->plainRelp,
                              "plain RELP: unencrypted and unchecked, for a line's own network "
                              "only (else TLS: give the next three)");
                AddTlsOptions(sub, &raw_, "--");
                sub->add_flag("--follow", options->follow,
                              "keep sending what is appended, until interrupted");
            }
            if (command.command == CliCommand::kVerify) {
                sub->add_flag("--full", options->fullCompare,
                              "read everything; count the differing bytes and show the first "
                              "ranges");
                AddSha256Option(sub, &raw_);
            }
            if (command.command == CliCommand::kWait) {
                sub->add_flag("--gone", options->waitGone,
                              "return when no matching device is left instead");
                sub->add_option("--count", raw_.count,
                                "return when N matching devices are present instead")
                    ->type_name("N");
            }
        }
    }

    CLI::App& App() { return app_; }
    const RawValues& Raw() const { return raw_; }
    const Command* Chosen() const {
        const std::vector<CLI::App*> chosen = app_.get_subcommands();
        return chosen.empty() ? nullptr : commands_.at(chosen.front());
    }
    // The options of the command (null: the program's own) and the program's.
    std::vector<const CLI::Option*> OptionsOf(const std::string& command) const {
        std::vector<const CLI::Option*> options = app_.get_options();
        if (!command.empty()) {
            const std::vector<CLI::Option*> own = app_.get_subcommand(command)->get_options();
            options.insert(options.begin(), own.begin(), own.end());
        }
        return options;
    }
    // A command's help page; the program's with an empty name.
    std::string HelpOf(const std::string& command) const {
        if (command.empty())
            return app_.help();
        return app_.get_subcommand(command)->help("tarvo-cli");
    }
    // How many times an option of the program as a whole was given.
    std::size_t ProgramCount(const char* option) const { return app_.get_option(option)->count(); }
    // How many times a command's option was given.
    std::size_t Count(const char* option) const {
        const std::vector<CLI::App*> chosen = app_.get_subcommands();
        if (chosen.empty())
            return 0;
        const CLI::Option* found = chosen.front()->get_option_no_throw(option);
        return found == nullptr ? 0 : found->count();
    }

  private:
    CLI::App app_;
    RawValues raw_;
    std::map<const CLI::App*, const Command*> commands_;
};

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const Command& command : kCommands)
        names.push_back(CommandName(command.command));
    return names;
}

// What the usage-error messages need to know of the command line.
class KnownCommandLine : public UsageGrammar {
  public:
    explicit KnownCommandLine(const CommandLine& line) : line_(line) {}

    std::vector<std::string> Commands() const override { return CommandNames(); }
    int Files(const std::string& command) const override {
        for (const Command& c : kCommands) {
            if (command == CommandName(c.command))
                return c.file != nullptr ? 1 : 0;
        }
        return 0;
    }
    std::string FileLabel(const std::string& command) const override {
        for (const Command& c : kCommands) {
            if (command == CommandName(c.command) && c.file != nullptr)
                return std::string(c.file) + " (" + c.fileMeaning + ")";
        }
        return {};
    }
    std::vector<UsageOption> Options(const std::string& command) const override {
        std::vector<UsageOption> options;
        for (const CLI::Option* option : line_.OptionsOf(command)) {
            UsageOption known;
            for (const std::string& l : option->get_lnames())
                known.names.push_back("--" + l);
            for (const std::string& s : option->get_snames())
                known.names.push_back("-" + s);
            known.value = option->get_type_size() > 0 ? option->get_type_name() : "";
            options.push_back(known);
        }
        return options;
    }

  private:
    const CommandLine& line_;
};

bool HexField(const std::string& text, std::uint16_t* value) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        return false;
    }
    *value = static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16));
    return true;
}

bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// A whole number from 0 within int, in decimal digits only.
bool ParsePlace(const std::string& text, int* place) {
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return false;
    }
    *place = std::atoi(text.c_str());
    return true;
}

// A finite number of seconds from 0 (a day at most).
bool ParseSeconds(const std::string& text, double* seconds) {
    if (text.empty() || IsBlank(text))
        return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value < 0 || value > 86400)
        return false;
    *seconds = value;
    return true;
}

bool Utf8Value(const char* option, const std::string& raw, std::wstring* value,
               std::string* error) {
    if (DecodeUtf8(raw, value))
        return true;
    *error = std::string(option) + " is not valid UTF-8";
    return false;
}

// --port values, each a USB port as `list` shows it; each port once.
bool FinishPorts(const std::vector<std::string>& raw, std::vector<std::string>* ports,
                 std::string* error) {
    for (const std::string& port : raw) {
        if (IsBlank(port)) {
            *error = "--port is empty: it takes a USB port as `list` shows it, for example 1-2.3";
            return false;
        }
        if (!IsUsbPort(port)) {
            *error =
                "--port takes a USB port as `list` shows it (bus and port chain, for example "
                "1-2.3), not '" +
                port + "'";
            return false;
        }
        if (std::find(ports->begin(), ports->end(), port) == ports->end())
            ports->push_back(port);
    }
    return true;
}

// --expect-sha256: the 64 hexadecimal digits of a SHA-256, kept in lower case as the
// program writes hashes.
bool FinishSha256(const std::string& raw, std::optional<std::string>* sha256, std::string* error) {
    if (raw.size() != 64 || !std::all_of(raw.begin(), raw.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        *error =
            "--expect-sha256 takes a SHA-256 as 64 hexadecimal digits (sha256sum prints "
            "it), not '" +
            raw + "'";
        return false;
    }
    std::string lower = raw;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *sha256 = lower;
    return true;
}

// A device command's selection: every criterion given must say something.
bool FinishSelection(const CommandLine& line, CliOptions* options, std::string* error) {
    const RawValues& raw = line.Raw();
    DeviceSelection& selection = options->selection;
    const struct {
        const char* option;
        const std::string& value;
        const char* wants;
    } texts[] = {{"--path", raw.path, "a device path as `list` shows it"},
                 {"--device", raw.device, "VID:PID in hexadecimal, for example 0a12:0001"},
                 {"--serial-number", raw.serial, "a serial number as `list` shows it"},
                 {"--index", raw.index, "a place of `list`, from 0"},
                 {"--wait", raw.wait, "a number of seconds"}};
    for (const auto& text : texts) {
        if (line.Count(text.option) > 0 && IsBlank(text.value)) {
            *error = std::string(text.option) + " is empty: it takes " + text.wants;
            return false;
        }
    }
    std::wstring wide;
    if (line.Count("--path") > 0) {
        if (!Utf8Value("--path", raw.path, &wide, error))
            return false;
        selection.path = wide;
    }
    if (line.Count("--device") > 0) {
        DeviceIds ids;
        if (!ParseDeviceIds(raw.device, &ids)) {
            *error = "--device '" + raw.device +
                     "' is not VID:PID in hexadecimal (for example 0a12:0001)";
            return false;
        }
        selection.ids = ids;
    }
    if (line.Count("--serial-number") > 0) {
        if (!Utf8Value("--serial-number", raw.serial, &wide, error))
            return false;
        selection.serialNumber = wide;
    }
    if (!FinishPorts(raw.ports, &selection.ports, error))
        return false;
    if (line.Count("--index") > 0) {
        int place = 0;
        if (!ParsePlace(raw.index, &place)) {
            *error =
                "--index takes a place of `list`: a whole number from 0, not '" + raw.index + "'";
            return false;
        }
        selection.index = place;
    }
    if (line.Count("--wait") > 0) {
        double seconds = 0;
        if (!ParseSeconds(raw.wait, &seconds)) {
            *error = "--wait takes a number of seconds from 0 to 86400, not '" + raw.wait + "'";
            return false;
        }
        selection.waitSeconds = seconds;
    }
    if (line.Count("--count") > 0) {
        int count = 0;
        if (!ParsePlace(raw.count, &count) || count < 1) {
            *error = "--count takes a number of devices from 1, not '" + raw.count + "'";
            return false;
        }
        if (options->waitGone) {
            *error = "--gone and --count exclude each other: give one";
            return false;
        }
        options->waitCount = count;
    }
    if (options->command == CliCommand::kDump && selection.all) {
        *error = "dump reads one device into one file: --all is not allowed";
        return false;
    }
    return true;
}

// --tag KEY=VALUE, each key once. An empty value is refused: it is most often a shell
// variable that was not set (--tag lot=$LOT), which would leave a shift's records untraced.
bool FinishTags(const std::vector<std::string>& raw,
                std::vector<std::pair<std::string, std::string>>* tags, std::string* error) {
    for (const std::string& tag : raw) {
        const std::size_t equals = tag.find('=');
        const std::string key = tag.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : tag.substr(equals + 1);
        switch (equals == std::string::npos ? TagProblem::kKey : TagProblemOf(*tags, key, value)) {
            case TagProblem::kNone:
                tags->emplace_back(key, value);
                continue;
            case TagProblem::kKey:
                *error = "--tag '" + tag +
                         "' is not KEY=VALUE with a KEY of letters, digits, '_', '-' and '.' "
                         "(at most " +
                         std::to_string(kLongestTagKey) + "), for example --tag lot=L2026-118";
                break;
            case TagProblem::kNoValue:
                *error = "--tag " + key + " has no value: give --tag " + key + "=VALUE";
                break;
            case TagProblem::kTooLong:
                *error = "--tag " + key + " is longer than " + std::to_string(kLongestTagValue) +
                         " bytes: every record carries it";
                break;
            case TagProblem::kNotUtf8:
                *error = "--tag " + key + " is not valid UTF-8";
                break;
            case TagProblem::kTwice:
                *error = "--tag " + key + " is given twice: each tag once";
                break;
        }
        return false;
    }
    // Every record carries them all: together they must leave the record within the size
    // the collector takes.
    const std::size_t total = TagsRecordSize(*tags);
    if (tags->size() > kMostTags || total > kLongestTagsTotal) {
        *error = "--tag: " + std::to_string(tags->size()) + " tags of " + std::to_string(total) +
                 " bytes in a record; at most " + std::to_string(kMostTags) + " tags of " +
                 std::to_string(kLongestTagsTotal) + " bytes, as every record carries them all";
        return false;
    }
    return true;
}

// Plain RELP, or all that TLS needs: the line CA, this station's certificate and its key (in
// a PKCS#12 certificate where the platform takes one). prefix: "--send-" or "--".
bool FinishTls(const CommandLine& line, const std::string& prefix, const char* plain,
               CliOptions* options, std::string* error) {
    const RawValues& raw = line.Raw();
    const std::pair<std::string, const std::string*> given[] = {
        {prefix + "ca", &raw.ca}, {prefix + "cert", &raw.cert}, {prefix + "key", &raw.key}};
    std::wstring* const values[] = {&options->collectorCa, &options->collectorCert,
                                    &options->collectorKey};
    std::string missing;
    for (std::size_t i = 0; i < std::size(given); ++i) {
        const std::string& name = given[i].first;
        if (line.Count(name.c_str()) == 0) {
            const bool keyInCert =
                i == 2 && kTlsTakesPkcs12 && IsPkcs12Name(std::filesystem::u8path(raw.cert));
            if (!keyInCert)
                missing += (missing.empty() ? "" : ", ") + name + " FILE";
            continue;
        }
        if (options->plainRelp) {
            *error = std::string(plain) + " sends without TLS, so " + name +
                     " would go unused: give TLS files or " + plain + ", not both";
            return false;
        }
        if (IsBlank(*given[i].second)) {
            *error = name + " is empty: it takes a file";
            return false;
        }
        if (!Utf8Value(name.c_str(), *given[i].second, values[i], error))
            return false;
    }
    if (!options->plainRelp && !missing.empty()) {
        *error =
            "the records go over TLS, which needs the line CA, this station's certificate "
            "and its key: give " +
            missing + " (or " + plain +
            " for plain RELP, unencrypted and unchecked: a line's own network only)";
        return false;
    }
    return true;
}

bool FinishStation(const CommandLine& line, CliOptions* options, std::string* error) {
    const RawValues& raw = line.Raw();
    if (line.Count("--device") > 0) {
        DeviceIds ids;
        if (!ParseDeviceIds(raw.device, &ids)) {
            *error = "--device '" + raw.device +
                     "' is not VID:PID in hexadecimal (for example 0a12:0001)";
            return false;
        }
        options->selection.ids = ids;
    }
    if (!FinishPorts(raw.ports, &options->selection.ports, error))
        return false;
    if (line.Count("--log") > 0) {
        std::wstring log;
        if (IsBlank(raw.log)) {
            *error = "--log is empty: it takes the file to append the records to";
            return false;
        }
        if (!Utf8Value("--log", raw.log, &log, error))
            return false;
        options->logFile = FsPath(log);
    }
    if (line.Count("--send-to") > 0) {
        CollectorAddress address;
        if (!ParseCollectorAddress(raw.collector, &address, error)) {
            *error = "--send-to: " + *error;
            return false;
        }
        if (!options->logFile) {
            *error = "--send-to sends the records of --log: give --log RECORDS.jsonl too";
            return false;
        }
        if (!FinishTls(line, "--send-", "--send-plain", options, error))
            return false;
        options->collector = raw.collector;
    } else {
        for (const char* tls : {"--send-ca", "--send-cert", "--send-key"}) {
            if (line.Count(tls) > 0) {
                *error = std::string(tls) + " is for sending the records: give --send-to too";
                return false;
            }
        }
    }
    if (line.Count("--count") > 0) {
        int count = 0;
        if (!ParsePlace(raw.count, &count) || count == 0) {
            *error = "--count takes a number of devices from 1, not '" + raw.count + "'";
            return false;
        }
        options->count = count;
    }
    if (line.Count("--stop-after-failures") > 0) {
        int failures = 0;
        if (!ParsePlace(raw.stopAfterFailures, &failures) || failures == 0) {
            *error = "--stop-after-failures takes a number of failures in a row from 1, not '" +
                     raw.stopAfterFailures + "'";
            return false;
        }
        options->stopAfterFailures = failures;
    }
    if (!FinishTags(raw.tags, &options->tags, error))
        return false;
    if (options->verifyOnly && options->noVerify) {
        *error = "--verify-only and --no-verify together leave nothing to do: give one";
        return false;
    }
    if (options->json || options->jsonLines) {
        *error = std::string("station keeps its records with --log RECORDS.jsonl; ") +
                 (options->json ? "--json" : "--json-lines") + " is not for station";
        return false;
    }
    if (options->quiet) {
        *error = "-q is not for station: the board (or a line per event) is all it shows";
        return false;
    }
    if (line.ProgramCount("--progress") > 0) {
        *error = "--progress is not for station: its board shows each device's progress";
        return false;
    }
    return true;
}

bool FinishInstant(const CommandLine& line, const char* name, const std::string& raw,
                   std::optional<std::string>* value, std::string* error) {
    if (line.Count(name) == 0)
        return true;
    std::int64_t instant = 0;
    if (!ParseInstant(raw, &instant)) {
        *error = std::string(name) +
                 " takes a time such as 2026-12-16 or 2026-12-16T06:00:00Z, not '" + raw + "'";
        return false;
    }
    *value = raw;
    return true;
}

bool FinishReport(const CommandLine& line, CliOptions* options, std::string* error) {
    if (options->jsonLines) {
        *error = "report prints one document: --json, not --json-lines";
        return false;
    }
    const RawValues& raw = line.Raw();
    for (const std::string& file : raw.reportFiles) {
        std::wstring name;
        if (IsBlank(file)) {
            *error = "report RECORDS.jsonl is empty: it takes the records file a station keeps";
            return false;
        }
        if (!Utf8Value("report", file, &name, error))
            return false;
        options->reportFiles.push_back(name);
    }
    if (!FinishInstant(line, "--since", raw.since, &options->since, error) ||
        !FinishInstant(line, "--until", raw.until, &options->until, error))
        return false;
    if (line.Count("--html") > 0) {
        if (IsBlank(raw.html)) {
            *error = "--html is empty: it takes the page to write (OUT.html)";
            return false;
        }
        std::wstring html;
        if (!Utf8Value("--html", raw.html, &html, error))
            return false;
        options->html = html;
    }
    return true;
}

bool FinishSend(const CommandLine& line, CliOptions* options, std::string* error) {
    if (line.Count("--to") == 0) {
        *error = "send needs --to HOST:PORT, the collector's RELP listener";
        return false;
    }
    CollectorAddress address;
    if (!ParseCollectorAddress(line.Raw().collector, &address, error)) {
        *error = "--to: " + *error;
        return false;
    }
    options->collector = line.Raw().collector;
    if (!FinishTls(line, "--", "--plain", options, error))
        return false;
    if (options->json || options->jsonLines) {
        *error = "send prints lines of text: --json and --json-lines are not for send";
        return false;
    }
    return true;
}

bool FinishProgress(const std::string& raw, ProgressMode* mode, std::string* error) {
    const ProgressMode modes[] = {ProgressMode::kAuto, ProgressMode::kBar, ProgressMode::kLines,
                                  ProgressMode::kJson, ProgressMode::kNone};
    std::string lower = raw;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < std::size(kProgressModes); ++i) {
        if (lower == kProgressModes[i]) {
            *mode = modes[i];
            return true;
        }
    }
    *error = "--progress takes auto, bar, lines, json or none, not '" + raw + "'";
    const std::string near = NearestName(
        raw, std::vector<std::string>(std::begin(kProgressModes), std::end(kProgressModes)));
    if (!near.empty())
        *error += ": did you mean '" + near + "'?";
    return false;
}

// The values the argument library collected as text, checked and converted.
std::string FinishOptions(const CommandLine& line, CliOptions* options) {
    std::string error;
    const RawValues& raw = line.Raw();
    if (!raw.file.empty() && !DecodeUtf8(raw.file, &options->file))
        return "the file name is not valid UTF-8";
    if (line.Chosen()->file != nullptr && line.Chosen()->command != CliCommand::kReport &&
        IsBlank(raw.file))
        return std::string(CommandName(options->command)) + " " + line.Chosen()->file +
               " is empty: it takes " + line.Chosen()->fileMeaning;
    if (line.ProgramCount("--sim") > 0) {
        std::wstring folder;
        if (IsBlank(raw.sim))
            return "--sim is empty: it takes the folder of the simulated devices";
        if (!Utf8Value("--sim", raw.sim, &folder, &error))
            return error;
        if (!CLI::ExistingDirectory(raw.sim).empty())
            return "--sim '" + raw.sim + "' is not a folder";
        options->simFolder = folder;
    }
    if (options->json && options->jsonLines)
        return "--json and --json-lines are two forms of the same record: give one";
    if (line.ProgramCount("--progress") > 0 &&
        !FinishProgress(raw.progress, &options->progress, &error))
        return error;
    if (line.Count("--expect-sha256") > 0 &&
        !FinishSha256(raw.sha256, &options->expectSha256, &error))
        return error;
    if (line.Chosen()->selection && !FinishSelection(line, options, &error))
        return error;
    if (options->command == CliCommand::kStation && !FinishStation(line, options, &error))
        return error;
    if (options->command == CliCommand::kSend && !FinishSend(line, options, &error))
        return error;
    if (options->command == CliCommand::kReport && !FinishReport(line, options, &error))
        return error;
    return {};
}

// CLI11 wants C strings with a program name in front.
void Parse(CLI::App& app, const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    argv.push_back("tarvo-cli");
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
}

// `tarvo-cli help [COMMAND]`.
ParsedArguments Help(const CommandLine& line, const std::vector<std::string>& args) {
    ParsedArguments parsed;
    const std::vector<std::string> names = CommandNames();
    if (args.size() > 2 ||
        (args.size() == 2 && std::find(names.begin(), names.end(), args[1]) == names.end())) {
        parsed.exitCode = 2;
        parsed.error = "help takes one command: " + DescribeUnknownCommand(args.back(), names);
        return parsed;
    }
    parsed.help = line.HelpOf(args.size() == 2 ? args[1] : std::string());
    return parsed;
}

}  // namespace

bool ParseDeviceIds(const std::string& text, DeviceIds* ids) {
    const auto colon = text.find(':');
    DeviceIds parsed;
    if (colon == std::string::npos || !HexField(text.substr(0, colon), &parsed.vendorId) ||
        !HexField(text.substr(colon + 1), &parsed.productId)) {
        return false;
    }
    *ids = parsed;
    return true;
}

const char* CommandName(CliCommand command) {
    switch (command) {
        case CliCommand::kList:
            return "list";
        case CliCommand::kInfo:
            return "info";
        case CliCommand::kImageInfo:
            return "image-info";
        case CliCommand::kBurn:
            return "burn";
        case CliCommand::kVerify:
            return "verify";
        case CliCommand::kDump:
            return "dump";
        case CliCommand::kWait:
            return "wait";
        case CliCommand::kStation:
            return "station";
        case CliCommand::kReport:
            return "report";
        case CliCommand::kSend:
            return "send";
    }
    return "";
}

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
    CliOptions options;
    CommandLine line(&options);
    const KnownCommandLine grammar(line);
    const UsageScan scan = ScanCommandLine(grammar, args);
    if (!args.empty() && args.front() == "help") {
        ParsedArguments parsed = Help(line, args);
        parsed.jsonAsked = false;
        return parsed;
    }

    ParsedArguments parsed;
    parsed.jsonAsked = std::find(args.begin(), args.end(), "--json") != args.end();
    parsed.jsonLinesAsked = std::find(args.begin(), args.end(), "--json-lines") != args.end();
    parsed.command = scan.command;
    try {
        Parse(line.App(), args);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = line.App().exit(e, out, err);
        parsed.help = out.str();
        parsed.exitCode = code == 0 ? 0 : 2;
        if (code != 0) {
            // Ours where the scan finds the fault; the library's words only as a last resort.
            parsed.error = !scan.problem.empty()
                               ? scan.problem
                               : std::string(e.what()) + " (see tarvo-cli --help)";
        }
        return parsed;
    }

    options.command = line.Chosen()->command;
    parsed.error = FinishOptions(line, &options);
    if (!parsed.error.empty()) {
        parsed.exitCode = 2;
        return parsed;
    }
    parsed.options = options;
    parsed.run = true;
    return parsed;
}
