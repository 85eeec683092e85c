// Text from a device or a file name reaches a terminal with its control characters written
// out: a serial number cannot clear a line and draw a false "OK" on the board, in the log of
// events or in any command's lines.

#include <gtest/gtest.h>

#include <algorithm>

#include "cli/escaped_text.h"
#include "cli_fixture.h"

namespace {

TEST(ControlsEscaped, WritesOutC0DelAndC1AndKeepsTheRest) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"B-17 \xC3\xBC\xE2\x82\xAC \\?\\hid#1", "B-17 \xC3\xBC\xE2\x82\xAC \\?\\hid#1"},
        {"\x1b[2K\rOK\n", "\\x1b[2K\\x0dOK\\x0a"},
        {std::string("a\0b", 3) + "\x7f\x07", "a\\x00b\\x7f\\x07"},
        {"\xC2\x9B"
         "31m\xC2\xA0",
         "\\u009b31m\xC2\xA0"},  // CSI as C1; a no-break space stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlsEscaped(c.text), c.shown);
}

// No byte below 0x20 but the line breaks, no DEL, no C1.
bool HasControls(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
            return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

TEST_F(CliTest, DeviceTextsAndFileNamesReachTheTerminalEscaped) {
    const std::wstring serial =
        L"\x1b[1A\x1b[2K\rOK \x9b"
        L"1A";
    const std::string shown = "\\x1b[1A\\x1b[2K\\x0dOK \\u009b1A";
    AddDevice("d", 1, serial);
#ifdef _WIN32
    // Windows allows no control characters in file names.
    const std::string imageShown = "fw.rom";
#else
    const std::string imageShown = "fw\\x1b]0;x\\x07.rom";
#endif
    const std::string image =
        WriteImage(imageShown == "fw.rom" ? imageShown : "fw\x1b]0;x\x07.rom", RandomImage());
    const std::string log = PathOf("records.jsonl");
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"list"}, shown},
        {{"info"}, "serial " + shown},
        {{"burn", image, "-v"}, "serial " + shown},
        {{"image-info", image}, imageShown + ": 32768 bytes"},
        {{"burn", image + ".missing"}, imageShown + ".missing: no such file"},
        {{"station", image, "--device", "0a12:0001", "--log", log, "--count", "1"},
         "attached 0a12:0001 " + shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CliOutcome run = Run(c.args);
        EXPECT_FALSE(HasControls(run.out)) << run.out;
        EXPECT_FALSE(HasControls(run.err)) << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    }
    // The station's board draws with its own escape sequences; the texts in it are written out.
    AddDevice("e", 1, serial);
    boardTerminal = true;
    const CliOutcome board =
        Run({"station", image, "--device", "0a12:0001", "--log", log, "--count", "1"});
    EXPECT_EQ(board.exitCode, 0) << board.err;
    EXPECT_NE(board.out.find(imageShown + "  revision"), std::string::npos) << board.out;
    EXPECT_NE(board.out.find(shown.substr(0, 20)), std::string::npos) << board.out;
    EXPECT_EQ(board.out.find("\x1b[2K"), std::string::npos) << board.out;
    EXPECT_EQ(board.out.find('\x07'), std::string::npos) << board.out;
}

}  // namespace
