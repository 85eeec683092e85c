// The command line: what parses, what is a usage error (exit 2), and the help.

#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "system/tls_files.h"
#include "tarvo_version.h"

namespace {

TEST(ArgumentsTest, ReadsCommandsFilesAndSelections) {
    const ParsedArguments parsed =
        ParseArguments({"--json", "burn", "x.rom", "--device", "0A12:1", "--serial-number",
                        "S\xC3\xBC", "--index", "2", "--wait", "1.5", "--all", "--no-verify",
                        "--skip-if-same", "--progress", "LINES", "-q"});
    ASSERT_TRUE(parsed.run) << parsed.error;
    const CliOptions& o = parsed.options;
    EXPECT_EQ(o.command, CliCommand::kBurn);
    EXPECT_EQ(o.file, L"x.rom");
    ASSERT_TRUE(o.selection.ids.has_value());
    EXPECT_EQ(o.selection.ids->vendorId, 0x0A12);
    EXPECT_EQ(o.selection.ids->productId, 0x0001);
    EXPECT_EQ(o.selection.serialNumber, std::wstring(L"S\u00FC"));
    EXPECT_EQ(o.selection.index, 2);
    EXPECT_EQ(o.selection.waitSeconds, 1.5);
    EXPECT_TRUE(o.selection.all && o.noVerify && o.skipIfSame && o.json && o.quiet);
    EXPECT_FALSE(o.dryRun);
    EXPECT_EQ(o.progress, ProgressMode::kLines);
    // Global options may also follow the command.
    EXPECT_TRUE(ParseArguments({"list", "--json", "-v"}).options.verbose);
}

TEST(ArgumentsTest, PortsRepeatOrComeSeparatedByCommas) {
    const ParsedArguments parsed =
        ParseArguments({"burn", "x.rom", "--all", "--port", "1-2.3", "--port", "1-2.4,2-1,1-2.3"});
    ASSERT_TRUE(parsed.run) << parsed.error;
    EXPECT_EQ(parsed.options.selection.ports, (std::vector<std::string>{"1-2.3", "1-2.4", "2-1"}));
}

// Station reads --port as every command does, takes --raw as burn does, and all three
// commands that read an image pin it by its SHA-256 (kept in lower case, as printed).
TEST(ArgumentsTest, StationPortsRawAndExpectedSha256) {
    const std::string upper = "ABCDEF" + std::string(58, '0');
    const ParsedArguments station =
        ParseArguments({"station", "x.rom", "--device", "0a12:1", "--port", "1-2.1,1-2.2", "--port",
                        "2-1", "--raw", "--expect-sha256", upper});
    ASSERT_TRUE(station.run) << station.error;
    EXPECT_EQ(station.options.selection.ports, (std::vector<std::string>{"1-2.1", "1-2.2", "2-1"}));
    EXPECT_TRUE(station.options.raw);
    EXPECT_EQ(station.options.expectSha256, "abcdef" + std::string(58, '0'));
    for (const char* command : {"burn", "verify"}) {
        const ParsedArguments parsed = ParseArguments({command, "x.rom", "--expect-sha256", upper});
        ASSERT_TRUE(parsed.run) << parsed.error;
        EXPECT_EQ(parsed.options.expectSha256, station.options.expectSha256);
    }
}

// Without --send-plain (--plain) the records go over TLS with the three files as given; a
// PKCS#12 certificate holds its key where the platform takes one.
TEST(ArgumentsTest, SendingTakesTlsFilesOrPlainAskedFor) {
    const std::vector<std::string> station = {"station", "x.rom", "--device",  "0a12:1",
                                              "--log",   "r",     "--send-to", "c:20515"};
    const struct {
        std::vector<std::string> args;
        bool plain;
        const wchar_t* ca;
        const wchar_t* cert;
        const wchar_t* key;
    } cases[] = {
        {{"--send-ca", "ca.pem", "--send-cert", "a1.pem", "--send-key", "k/a1.key"},
         false,
         L"ca.pem",
         L"a1.pem",
         L"k/a1.key"},
        {{"--send-plain"}, true, L"", L"", L""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = station;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ParsedArguments parsed = ParseArguments(args);
        ASSERT_TRUE(parsed.run) << parsed.error;
        EXPECT_EQ(parsed.options.plainRelp, c.plain);
        EXPECT_EQ(parsed.options.collectorCa, c.ca);
        EXPECT_EQ(parsed.options.collectorCert, c.cert);
        EXPECT_EQ(parsed.options.collectorKey, c.key);
    }
    const ParsedArguments send = ParseArguments({"send", "r.jsonl", "--to", "c:20515", "--ca",
                                                 "ca.pem", "--cert", "a1.pem", "--key", "a1.key"});
    ASSERT_TRUE(send.run) << send.error;
    EXPECT_EQ(send.options.collectorKey, L"a1.key");
    const ParsedArguments pfx = ParseArguments(
        {"send", "r.jsonl", "--to", "c:20515", "--ca", "ca.pem", "--cert", "a1.PFX"});
    EXPECT_EQ(pfx.run, kTlsTakesPkcs12) << pfx.error;
}

TEST(ArgumentsTest, SerialIsShortForSerialNumber) {
    const ParsedArguments parsed = ParseArguments({"info", "--serial", "B-17"});
    ASSERT_TRUE(parsed.run) << parsed.error;
    EXPECT_EQ(parsed.options.selection.serialNumber, std::wstring(L"B-17"));
}

// One line in the program's words, naming the option or command and what it accepts.
TEST(ArgumentsTest, UsageErrorsExitWithTwoAndOneLineNamingTheFault) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "no command given: use list, info"},
        {{"frobnicate"}, "unknown command 'frobnicate': use list"},
        {{"bunr", "fw.rom"}, "unknown command 'bunr': did you mean 'burn'?"},
        {{"--json", "lst"}, "did you mean 'list'?"},
        {{"list", "--colour"}, "unknown option '--colour' for list (see tarvo-cli list --help)"},
        {{"burn", "fw.rom", "--sreial", "B-17"}, "did you mean '--serial-number'?"},
        {{"burn", "fw.rom", "--dvice", "1:2"}, "did you mean '--device'?"},
        {{"-x", "list"}, "unknown option '-x' (see tarvo-cli --help)"},
        {{"burn"}, "burn needs FILE (the image to burn)"},
        {{"burn", "x.rom", "--device"}, "--device needs a value: VID:PID"},
        {{"burn", "x.rom", "--device", "0a12"}, "--device '0a12' is not VID:PID"},
        {{"burn", "x.rom", "--device", "0a12:"}, "--device '0a12:' is not VID:PID"},
        {{"burn", "x.rom", "--device", "xyz:0001"}, "--device 'xyz:0001'"},
        {{"burn", "x.rom", "--device", "12345:1"}, "--device '12345:1'"},
        {{"burn", "x.rom", "--all", "--device", ""}, "--device is empty"},
        {{"burn", "x.rom", "--serial-number", ""}, "--serial-number is empty"},
        {{"burn", "x.rom", "--serial", " "}, "--serial-number is empty"},
        {{"burn", "x.rom", "--path", ""}, "--path is empty"},
        {{"info", "--index", ""}, "--index is empty"},
        {{"verify", "x.rom", "--index", "-1"}, "--index takes a place of `list`: a whole number"},
        {{"verify", "x.rom", "--index", "one"}, "not 'one'"},
        {{"verify", "x.rom", "--index", "99999999999"}, "not '99999999999'"},
        {{"info", "--port", "1.2"}, "--port takes a USB port as `list` shows it"},
        {{"info", "--port", "1-2.3", "--port", "usb1"}, "not 'usb1'"},
        {{"info", "--port"}, "--port needs a value: PORT"},
        {{"info", "--port", "1-02"}, "not '1-02'"},
        {{"wait", "--count", "0"}, "--count takes a number of devices from 1, not '0'"},
        {{"wait", "--count", "2", "--gone"}, "--gone and --count exclude each other"},
        {{"info", "--gone"}, "unknown option '--gone' for info"},
        {{"info", "--wait", "-3"}, "--wait takes a number of seconds"},
        {{"info", "--wait", "nan"}, "not 'nan'"},
        {{"info", "--wait", "inf"}, "not 'inf'"},
        {{"info", "--wait", ""}, "--wait is empty"},
        {{"dump", ""}, "dump OUT is empty"},
        {{"burn", " "}, "burn FILE is empty"},
        {{"dump", "out.bin", "--all"}, "--all is not allowed"},
        {{"list", "--progress", "bars"},
         "--progress takes auto, bar, lines, json or none, not 'bars': did you mean 'bar'?"},
        {{"list", "--progress", "sometimes"}, "not 'sometimes'"},
        {{"list", "--progress", ""}, "not ''"},
        {{"list", "--sim", "/no/such/folder/anywhere"}, "--sim '/no/such/folder/anywhere'"},
        {{"list", "--sim", ""}, "--sim is empty"},
        {{"image-info", "a.rom", "b.rom"},
         "unexpected argument 'b.rom': image-info takes one FILE"},
        {{"list", "--force"}, "unknown option '--force' for list"},
        {{"help", "bunr"}, "did you mean 'burn'?"},
        {{"info", "--port", " 1-2.2"}, "not ' 1-2.2'"},
        {{"info", "--port", "1-2.*"}, "not '1-2.*'"},
        {{"station", "x.rom", "--device", "0a12:1", "--port", " 1-2.2"}, "not ' 1-2.2'"},
        {{"station", "x.rom", "--device", "0a12:1", "--port", "1-2.1,1-2.*"}, "not '1-2.*'"},
        {{"station", "x.rom", "--device", "0a12:1", "--port", ""}, "--port is empty"},
        {{"station", "x.rom", "--device", "0a12:1", "--json-lines"},
         "--json-lines is not for station"},
        {{"--json", "station", "x.rom", "--device", "0a12:1"}, "--json is not for station"},
        {{"station", "x.rom", "--device", "0a12:1", "-q"}, "-q is not for station"},
        {{"station", "x.rom", "--device", "0a12:1", "--progress", "none"},
         "--progress is not for station"},
        {{"burn", "x.rom", "--expect-sha256", "abc"}, "--expect-sha256 takes a SHA-256"},
        {{"verify", "x.rom", "--expect-sha256", std::string(63, 'a') + "g"}, "64 hexadecimal"},
        {{"station", "x.rom", "--device", "0a12:1", "--expect-sha256", std::string(65, 'a')},
         "--expect-sha256 takes"},
        {{"image-info", "x.rom", "--expect-sha256", std::string(64, 'a')},
         "unknown option '--expect-sha256' for image-info"},
        {{"station", "x.rom", "--device", "0a12:1", "--log", "r.jsonl", "--send-to", "c:20514"},
         "TLS, which needs the line CA, this station's certificate and its key: give --send-ca "
         "FILE, --send-cert FILE, --send-key FILE (or --send-plain for plain RELP"},
        {{"station", "x.rom", "--device", "0a12:1", "--log", "r", "--send-to", "c:1", "--send-ca",
          "ca.pem", "--send-key", "a.key"},
         "give --send-cert FILE (or --send-plain"},
        {{"station", "x.rom", "--device", "0a12:1", "--log", "r", "--send-to", "c:1", "--send-ca",
          "ca.pem", "--send-plain"},
         "--send-plain sends without TLS, so --send-ca would go unused"},
        {{"station", "x.rom", "--device", "0a12:1", "--log", "r", "--send-cert", "a.pem"},
         "--send-cert is for sending the records: give --send-to too"},
        {{"send", "r.jsonl", "--to", "c:1", "--ca", "ca.pem", "--cert", "a.pem", "--key", " "},
         "--key is empty"},
        {{"send", "r.jsonl", "--to", "c:1", "--ca", "ca.pem", "--cert", "a.pem"},
         "give --key FILE (or --plain"},
        {{"station", "x.rom", "--device", "0a12:1", "--send-to", "c:20514", "--send-plain"},
         "give --log RECORDS.jsonl too"},
        {{"station", "x.rom", "--device", "0a12:1", "--log", "r", "--send-to", "c", "--send-plain"},
         "--send-to: 'c' is no HOST:PORT"},
        {{"send", "r.jsonl", "--plain"}, "send needs --to HOST:PORT"},
        {{"send", "r.jsonl", "--to", "c:20514"}, "give --ca FILE, --cert FILE, --key FILE"},
        {{"send", "r.jsonl", "--to", "[::1:20514", "--plain"}, "--to: '[::1:20514' is no"},
        {{"send", "r.jsonl", "--to", "c:1", "--plain", "--json"}, "not for send"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& arg : c.args)
            joined += "'" + arg + "' ";
        SCOPED_TRACE(joined);
        const ParsedArguments parsed = ParseArguments(c.args);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

// An unset shell variable must not widen a selection to every device, nor make a wait
// endless or a dump target nameless: the one line names what was wrong.
TEST(ArgumentsTest, EmptyOrBlankValuesAreUsageErrorsNamingTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* names;
    } cases[] = {
        {{"burn", "x.rom", "--all", "--device", ""}, "--device"},
        {{"burn", "x.rom", "--all", "--serial-number", ""}, "--serial-number"},
        {{"verify", "x.rom", "--path", " "}, "--path"},
        {{"burn", "x.rom", "--all", "--port", ""}, "--port"},
        {{"info", "--all", "--device", "\t"}, "--device"},
        {{"wait", "--wait", "nan"}, "--wait"},
        {{"wait", "--wait", "inf"}, "--wait"},
        {{"wait", "--wait", "-0.5"}, "--wait"},
        {{"wait", "--wait", ""}, "--wait"},
        {{"info", "--wait", "1e999"}, "--wait"},
        {{"dump", ""}, "OUT"},
        {{"burn", " ", "--all"}, "FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        const ParsedArguments parsed = ParseArguments(c.args);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_NE(parsed.error.find(c.names), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
    EXPECT_EQ(ParseArguments({"wait", "--wait", "0"}).options.selection.waitSeconds, 0.0);
}

TEST(ArgumentsTest, DeviceIdsAreHexPairs) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t vendorId;
        std::uint16_t productId;
    };
    const Case cases[] = {
        {"0a12:0001", true, 0x0A12, 0x0001},
        {"0x0A12:0xFFFF", true, 0x0A12, 0xFFFF},
        {"1:2", true, 1, 2},
        {"0a12", false, 0, 0},
        {":0001", false, 0, 0},
        {"0a12:00001", false, 0, 0},
        {"0a12:-1", false, 0, 0},
        {"0a12:0001:2", false, 0, 0},
        {"g:1", false, 0, 0},
        {"0x:1", false, 0, 0},
    };
    for (const Case& c : cases) {
        DeviceIds ids;
        EXPECT_EQ(ParseDeviceIds(c.text, &ids), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ids.vendorId, c.vendorId) << c.text;
            EXPECT_EQ(ids.productId, c.productId) << c.text;
        }
    }
}

// Every command's help shows its own options, the program's and the exit codes, with
// value labels a person reads; `help COMMAND` is the same page.
TEST(ArgumentsTest, HelpOfEachCommandShowsEveryOptionItTakes) {
    const std::vector<std::string> commands = {"list",   "info", "image-info", "burn",
                                               "verify", "dump", "wait"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const ParsedArguments parsed = ParseArguments({command, "--help"});
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_TRUE(parsed.error.empty());
        for (const char* option :
             {"--json", "--sim DIR", "-q,--quiet", "-v,--verbose", "--progress MODE", "130"}) {
            EXPECT_NE(parsed.help.find(option), std::string::npos) << option;
        }
        for (const char* library : {"NONNEGATIVE", ":DIR", "TEXT", "REQUIRED"})
            EXPECT_EQ(parsed.help.find(library), std::string::npos) << library;
        const ParsedArguments helpCommand = ParseArguments({"help", command});
        EXPECT_EQ(helpCommand.exitCode, 0);
        EXPECT_EQ(helpCommand.help, parsed.help);
    }
    EXPECT_NE(ParseArguments({"burn", "--help"}).help.find("--skip-if-same"), std::string::npos);
    EXPECT_NE(ParseArguments({"info", "--help"}).help.find("--index N "), std::string::npos);
    EXPECT_NE(ParseArguments({"help"}).help.find("Commands:"), std::string::npos);
    EXPECT_NE(ParseArguments({"--help"}).help.find("130"), std::string::npos);
}

// Station's help shows only what station takes, and the exit codes a station gives.
TEST(ArgumentsTest, HelpOfStationShowsOnlyWhatStationTakes) {
    const ParsedArguments parsed = ParseArguments({"help", "station"});
    EXPECT_EQ(parsed.exitCode, 0);
    const std::string& help = parsed.help;
    for (const char* taken : {"--device VID:PID", "--port PORT", "--log RECORDS.jsonl", "--raw",
                              "--expect-sha256 HEX", "--verify-only", "--count N", "--sim DIR",
                              "-v,--verbose", "  129 ", "  130 ", "  143 ", "--log cannot"})
        EXPECT_NE(help.find(taken), std::string::npos) << taken << "\n" << help;
    for (const char* refused : {"--json", "--progress", "-q", "--quiet", "--all", "--index",
                                "  3    ", "  4    ", "dump:"})
        EXPECT_EQ(help.find(refused), std::string::npos) << refused << "\n" << help;
}

TEST(ArgumentsTest, VersionPrintsTheProjectVersionAndExitsWithZero) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"list", "--version"}}) {
        const ParsedArguments parsed = ParseArguments(args);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_TRUE(parsed.error.empty());
        EXPECT_EQ(parsed.help, std::string("tarvo-cli ") + kTarvoVersion + "\n");
    }
}

// Through the whole program: a usage error touches no device and, with --json, still
// prints a document.
TEST_F(CliTest, UsageErrorTouchesNoDeviceAndKeepsJsonOutput) {
    auto device = AddDevice("d1");
    const CliOutcome plain = Run({"burn", "x.rom", "--device", "bad"});
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_EQ(Lines(plain.err).size(), 1u) << plain.err;
    EXPECT_NE(plain.err.find("--device 'bad'"), std::string::npos) << plain.err;
    EXPECT_TRUE(plain.out.empty());

    const CliOutcome json = Run({"--json", "frobnicate"});
    EXPECT_EQ(json.exitCode, 2);
    EXPECT_NE(json.out.find("\"exitCode\":2"), std::string::npos) << json.out;
    // The command is named when the line names one.
    const CliOutcome named = Run({"burn", "x.rom", "--json", "--index", "x"});
    EXPECT_NE(named.out.find("\"command\":\"burn\""), std::string::npos) << named.out;
    EXPECT_TRUE(device->Requests().empty());
}

}  // namespace
