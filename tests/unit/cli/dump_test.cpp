// dump: the whole memory into a file that is either complete or not there, or onto stdout;
// a dump burned back restores the device.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "system/whole_file.h"
#include "cli_fixture.h"
#include "device/command_codes.h"
#include "text/utf8.h"

namespace {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

TEST_F(CliTest, DumpBurnedBackRestoresTheDevice) {
    auto original = AddDevice("original", 1);
    auto spare = AddDevice("spare", 2);
    const std::vector<std::uint8_t> memory = RandomImage(32768, 99);
    original->SetMemory(0, memory);

    const CliOutcome dump = Run({"dump", PathOf("saved.bin"), "--device", "0a12:0001"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("read 32768 bytes into"), std::string::npos) << dump.out;
    EXPECT_EQ(dir.Read("saved.bin"), memory);

    // Into another device, and back into the original after it was overwritten.
    EXPECT_EQ(Run({"burn", PathOf("saved.bin"), "--device", "0a12:0002"}).exitCode, 0);
    EXPECT_EQ(spare->Memory(), memory);
    original->SetMemory(0, std::vector<std::uint8_t>(32768, 0x00));
    EXPECT_EQ(Run({"burn", PathOf("saved.bin"), "--index", "0"}).exitCode, 0);
    EXPECT_EQ(original->Memory(), memory);
}

TEST_F(CliTest, DumpOverwritesOnlyWithForce) {
    auto device = AddDevice("d1");
    dir.Write("saved.bin", {1, 2, 3});
    EXPECT_EQ(Run({"dump", PathOf("saved.bin")}).exitCode, 2);
    EXPECT_EQ(dir.Read("saved.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(Run({"dump", PathOf("saved.bin"), "--force"}).exitCode, 0);
    EXPECT_EQ(dir.Read("saved.bin"), device->Memory());
}

#ifndef _WIN32
// --force replaces a file; a FIFO or a link to a device is refused before any read and stays
// what it was. (No device node itself: a fault here would replace it, and tests may run as
// root.)
TEST_F(CliTest, DumpForceReplacesOnlyARegularFile) {
    auto device = AddDevice("d1");
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir.Path() / "null-link");
    for (const std::string& target : {PathOf("fifo"), PathOf("null-link")}) {
        const CliOutcome run = Run({"dump", target, "--force"});
        EXPECT_EQ(run.exitCode, 2) << target;
        EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    }
    EXPECT_EQ(CountRequests(*device, kCommandReadMemory), 0) << "refused before any read";
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path() / "fifo"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "null-link"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}
#endif

TEST_F(CliTest, InterruptedOrFailedDumpLeavesNoFile) {
    struct Case {
        const char* name;
        std::function<void(SimDevice&)> setup;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"Ctrl+C", [](SimDevice&) {}, 130, "interrupted while reading (byte 640 of 32768)"},
        {"device gone", [](SimDevice& d) { d.SetUnplugAfter(30); }, 1,
         "the device stopped answering at 0x0380; no file written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = AddDevice("d1");
        c.setup(*device);
        int reads = 0;
        backend.onSend = [&](const std::uint8_t* report) {
            if (c.exitCode == 130 && report[1] == kCommandReadMemory && ++reads == 10)
                interrupt = true;
        };
        const CliOutcome run = Run({"dump", PathOf("partial.bin")});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no file, no temporary file";
        sim.RemoveDevice(device->Config().path);
        interrupt = false;
    }
}

// dump - : the memory, byte for byte, on stdout (switched to binary first); the report, text
// or JSON, on stderr.
TEST_F(CliTest, DumpToStdoutWritesTheMemoryAndReportsOnStderr) {
    auto device = AddDevice("d1");
    std::vector<std::uint8_t> memory = RandomImage(32768, 5);
    memory[1] = '\n';  // what a text-mode stdout on Windows would turn into "\r\n"
    device->SetMemory(0, memory);
    const std::string bytes(memory.begin(), memory.end());

    const CliOutcome text = Run({"dump", "-"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(text.out == bytes) << "stdout holds the memory and nothing else";
    EXPECT_NE(text.err.find("OK"), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("read 32768 bytes to stdout"), std::string::npos) << text.err;
    EXPECT_EQ(binaryOutCalls, 1);

    const CliOutcome json = Run({"--json", "dump", "-"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(json.out == bytes);
    // Progress lines come first on stderr; the document is the last line.
    const std::string document = json.err.substr(json.err.rfind("\n{") + 1);
    EXPECT_EQ(nlohmann::json::parse(document)["exitCode"], 0) << json.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no file named -";
}

TEST_F(CliTest, DumpToStdoutRefusesATerminalAndReportsAClosedPipe) {
    auto device = AddDevice("d1");
    stdoutIsConsole = true;
    const CliOutcome onTerminal = Run({"dump", "-"});
    EXPECT_EQ(onTerminal.exitCode, 2);
    EXPECT_NE(onTerminal.err.find("dump -: stdout is a terminal"), std::string::npos)
        << onTerminal.err;
    EXPECT_TRUE(onTerminal.out.empty());
    EXPECT_EQ(CountRequests(*device, kCommandReadMemory), 0) << "refused before any read";

    stdoutIsConsole = false;
    stdoutClosed = true;
    const CliOutcome closed = Run({"dump", "-"});
    EXPECT_EQ(closed.exitCode, 5);
    EXPECT_NE(closed.err.find("stdout cannot be written"), std::string::npos) << closed.err;
}

TEST(WholeFileTest, ReplacesOnlyWhenAskedAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::filesystem::path file = dir.Path() / std::filesystem::u8path("f\xC3\xBC.bin");
    std::wstring path;
    ASSERT_TRUE(DecodeUtf8(file.u8string(), &path));
    std::string error;
    EXPECT_EQ(SaveWholeFile(path, {1, 2}, false, &error), SaveOutcome::kSaved) << error;
    EXPECT_EQ(SaveWholeFile(path, {3}, false, &error), SaveOutcome::kExists);
    EXPECT_EQ(ReadBytes(file), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(SaveWholeFile(path, {3}, true, &error), SaveOutcome::kSaved) << error;
    EXPECT_EQ(ReadBytes(file), (std::vector<std::uint8_t>{3}));
    std::wstring missing;
    ASSERT_TRUE(DecodeUtf8((dir.Path() / "none" / "x.bin").u8string(), &missing));
    EXPECT_EQ(SaveWholeFile(missing, {1}, true, &error), SaveOutcome::kFailed);
    EXPECT_FALSE(error.empty());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

#ifndef _WIN32
// A dump gets the mode every new file of the user gets: 0666 less the umask.
TEST(WholeFileTest, ModeFollowsTheUmask) {
    TempDir dir;
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        const std::filesystem::path file = dir.Path() / ("m" + std::to_string(mask) + ".bin");
        std::wstring path;
        ASSERT_TRUE(DecodeUtf8(file.u8string(), &path));
        const mode_t before = umask(mask);
        std::string error;
        const SaveOutcome saved = SaveWholeFile(path, {1}, false, &error);
        umask(before);
        ASSERT_EQ(saved, SaveOutcome::kSaved) << error;
        struct stat status;
        ASSERT_EQ(stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}
#endif

}  // namespace
