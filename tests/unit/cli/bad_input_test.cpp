// Bad input: each gives one clear line on stderr, the documented exit code, and changes
// nothing on any device.

#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "device/command_codes.h"
#include "text/utf8.h"
#include "system/file_system.h"
#include "image/sha256.h"

namespace {

class BadInputTest : public CliTest {
  protected:
    void SetUp() override {
        device = AddDevice("d1");
        blank = device->Memory();
    }

    // Nothing but probes and reads reached the device, and its memory is as it was.
    void ExpectDeviceUntouched() {
        for (const HidReport& request : device->Requests()) {
            EXPECT_TRUE(request[1] == kCommandProbe || request[1] == kCommandReadMemory)
                << "request 0x" << std::hex << int(request[1]);
        }
        EXPECT_EQ(device->Memory(), blank);
    }

    std::shared_ptr<SimDevice> device;
    std::vector<std::uint8_t> blank;
};

TEST_F(BadInputTest, ImageFilesThatCannotBeBurnedExitWithFive) {
    WriteImage("oversized.rom", std::vector<std::uint8_t>(32769, 0x11));
    WriteImage("empty.rom", {});
    std::filesystem::create_directory(dir.Path() / "folder.rom");
    struct Case {
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        {"missing.rom", "missing.rom: no such file"},
        {"folder.rom", "folder.rom: is a folder"},
        {"oversized.rom", "larger than the device memory of 32768 bytes"},
        {"empty.rom", "empty.rom: the file is empty"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"burn", "verify", "image-info"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            const CliOutcome run = Run({command, PathOf(c.file)});
            EXPECT_EQ(run.exitCode, 5);
            ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
    }
    EXPECT_TRUE(device->Requests().empty()) << "the image is checked before any device";
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A build's other outputs and plain text would overwrite the device's first bytes: a burn
// refuses them by their content unless --raw says the file is meant as it is.
TEST_F(BadInputTest, FilesThatAreNotRawImagesAreRefusedByTheirContent) {
    std::string hex;
    while (hex.size() < 20000)
        hex += ":10010000214601360121470136007EFE09D2190140\r\n";
    std::vector<std::uint8_t> elf = RandomImage(4096);
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    const struct {
        const char* file;
        std::vector<std::uint8_t> bytes;
        const char* looksLike;
    } cases[] = {
        {"note.rom", Bytes("hello\n"), "plain text"},
        {"README.rom", Bytes("Firmware 3.2 for the \xC3\xBC-series.\n\tBuild 517\n"), "plain text"},
        {"piece.rom", Bytes(hex.substr(0, 20000)), "Intel HEX text"},
        {"fw.srec", Bytes("S00F000068656C6C6F202020202000003C\nS11F00007C0802A6\n"),
         "Motorola S-record text"},
        {"fw.elf", elf, "an ELF executable"},
    };
    for (const auto& c : cases) {
        const std::string path = WriteImage(c.file, c.bytes);
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"burn", path}, {"burn", path, "--dry-run"}}) {
            SCOPED_TRACE(args.back() + " " + c.file);
            const CliOutcome run = Run(args);
            EXPECT_EQ(run.exitCode, 5);
            ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find(std::string("looks like ") + c.looksLike), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("--raw"), std::string::npos) << run.err;
        }
        const CliOutcome info = Run({"image-info", path});
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_NE(info.err.find(c.looksLike), std::string::npos) << info.err;
    }
    ExpectDeviceUntouched();
    // Binary data that begins like a record but goes on as binary is an image.
    std::vector<std::uint8_t> binary = RandomImage(32768);
    for (std::size_t i = 0; i < 9; ++i)
        binary[i] = static_cast<std::uint8_t>(":10010000"[i]);
    binary[20] = 0;
    EXPECT_EQ(Run({"burn", WriteImage("colon.rom", binary), "--dry-run"}).exitCode, 0);
    const CliOutcome raw = Run({"burn", PathOf("note.rom"), "--raw"});
    EXPECT_EQ(raw.exitCode, 0) << raw.out << raw.err;
    EXPECT_NE(raw.out.find("the image leaves 32762 bytes of the device memory (from 6 on) as "
                           "they were"),
              std::string::npos)
        << raw.out;
}

// A short image is burned as the window burns it, and every command that looks at it says
// how much of the memory it leaves as it was.
TEST_F(BadInputTest, AShortImageTellsHowMuchMemoryItLeavesAsItWas) {
    const std::string path = WriteImage("short.rom", RandomImage(1000));
    const std::string says = "leaves 31768 bytes of the device memory (from 1000 on) as they were";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"image-info", path}, {"burn", path, "--dry-run"}, {"burn", path}}) {
        SCOPED_TRACE(args.back());
        const CliOutcome run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(says), std::string::npos) << run.out;
    }
    EXPECT_NE(Run({"--json", "image-info", path}).out.find("\"bytesLeftAsTheyWere\":31768"),
              std::string::npos);
}

// A line pins its image: another file under the same name is refused before any device is
// touched, with both hashes to compare.
TEST_F(BadInputTest, AnImageWhoseSha256IsNotTheExpectedOneIsRefused) {
    const std::vector<std::uint8_t> bytes = RandomImage();
    const std::string path = WriteImage("fw.rom", bytes);
    std::string actual = Sha256Hex(bytes.data(), bytes.size());
    const std::string expected = std::string(63, '0') + "1";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"burn", path}, {"burn", path, "--dry-run"}, {"verify", path}}) {
        SCOPED_TRACE(args.back() + " " + args.front());
        std::vector<std::string> pinned = args;
        pinned.insert(pinned.end(), {"--expect-sha256", expected});
        const CliOutcome run = Run(pinned);
        EXPECT_EQ(run.exitCode, 5);
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(actual), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    }
    EXPECT_TRUE(device->Requests().empty());
    for (char& c : actual)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* command : {"burn", "verify"}) {
        const CliOutcome run = Run({command, path, "--expect-sha256", actual});
        EXPECT_EQ(run.exitCode, 0) << command << run.err;
    }
    EXPECT_EQ(device->Memory(), bytes);
}

TEST_F(BadInputTest, ImageHeldOpenByAnotherProgramIsUnreadable) {
    const std::string image = WriteImage("held.rom", RandomImage(100));
    std::wstring wide;
    ASSERT_TRUE(DecodeUtf8(image, &wide));
    auto holder = PlatformFileSystem().OpenForReading(wide);
    ASSERT_NE(holder, nullptr);
    const CliOutcome run = Run({"burn", image});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.err.find("cannot be read"), std::string::npos) << run.err;
    EXPECT_TRUE(device->Requests().empty());
}

// Another reader (a second station on the same file, a virus scanner) does not keep the
// program from reading the image.
TEST_F(BadInputTest, ImageOpenedByAnotherReaderIsRead) {
    const std::vector<std::uint8_t> bytes = RandomImage(100);
    const std::string image = WriteImage("shared.rom", bytes);
    std::wstring wide;
    ASSERT_TRUE(DecodeUtf8(image, &wide));
    auto reader = PlatformFileSystem().OpenForSharedReading(wide);
    ASSERT_NE(reader, nullptr);
    const CliOutcome run = Run({"burn", image, "--progress", "none"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), device->Memory().begin()));
}

TEST_F(BadInputTest, SelectionsThatMatchNothingOrTooMuchExitWithThree) {
    AddDevice("d2");
    const std::string image = WriteImage("fw.rom", RandomImage());
    struct Case {
        std::vector<std::string> selection;
        const char* says;
    };
    const Case cases[] = {
        {{"--index", "7"}, "--index 7 is out of range: the indexes run from 0 to 1"},
        {{"--device", "1234:5678"}, "no matching device; tarvo-cli list shows the devices"},
        {{"--serial-number", "nope"}, "no matching device"},
        {{"--path", "\\\\?\\sim#d9"}, "no matching device"},
        {{}, "2 devices match; choose one"},
        {{"--wait", "0.2", "--device", "1:1"}, "no matching device appeared within 0.2 s"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"burn", "verify", "info", "dump"}) {
            std::vector<std::string> args = {command};
            if (std::string(command) == "dump")
                args.push_back(PathOf("out.bin"));
            else if (std::string(command) != "info")
                args.push_back(image);
            args.insert(args.end(), c.selection.begin(), c.selection.end());
            SCOPED_TRACE(args[0] + " " + c.says);
            const CliOutcome run = Run(args);
            EXPECT_EQ(run.exitCode, 3);
            EXPECT_NE(Lines(run.err).at(0).find(c.says), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
    }
    // Several: the candidates are listed under the error.
    const CliOutcome several = Run({"info"});
    ASSERT_EQ(Lines(several.err).size(), 3u) << several.err;
    EXPECT_NE(several.err.find("[1] 0a12:0001 \\\\?\\sim#d2"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.bin"));
    ExpectDeviceUntouched();
}

TEST_F(BadInputTest, DumpRefusesAMissingFolderAndAnExistingFile) {
    dir.Write("existing.bin", {1, 2, 3});
    std::filesystem::create_directory(dir.Path() / "sub");
    struct Case {
        std::string out;
        const char* says;
    };
    const Case cases[] = {
        {PathOf("no-such-folder/out.bin"), "does not exist"},
        {PathOf("existing.bin"), "existing.bin exists; give --force to overwrite it"},
        {PathOf("sub"), "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const CliOutcome run = Run({"dump", c.out});
        EXPECT_EQ(run.exitCode, 2);
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(dir.Read("existing.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "no-such-folder"));
    EXPECT_TRUE(device->Requests().empty()) << "the target is checked before any device";
}

TEST_F(BadInputTest, AnEmptyDeviceFolderMeansNoDevice) {
    sim.RemoveDevice(device->Config().path);
    const CliOutcome run = Run({"info"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("no matching device; no devices are present"), std::string::npos)
        << run.err;
    const CliOutcome list = Run({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.out.empty());
    EXPECT_NE(list.err.find("no devices found"), std::string::npos);
}

}  // namespace
