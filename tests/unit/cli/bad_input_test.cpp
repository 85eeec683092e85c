// Bad input: each gives one clear line on stderr, the documented exit code, and changes
// nothing on any device.

#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "device/command_codes.h"
#include "text/utf8.h"
#include "image/file_system.h"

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

TEST_F(BadInputTest, SelectionsThatMatchNothingOrTooMuchExitWithThree) {
    AddDevice("d2");
    const std::string image = WriteImage("fw.rom", RandomImage());
    struct Case {
        std::vector<std::string> selection;
        const char* says;
    };
    const Case cases[] = {
        {{"--index", "7"}, "--index 7 is out of range: the indexes run from 0 to 1"},
        {{"--device", "1234:5678"}, "no matching device; 2 devices are present"},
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
