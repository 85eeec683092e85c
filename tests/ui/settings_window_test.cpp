// The last-file setting as the main window uses it: written by Browse at the start-up
// directory, read at the next start and loaded at the first activation.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_file_window_fixture.h"

namespace {

std::vector<std::uint8_t> SettingsContent(MemoryFileSystem& files, const std::wstring& path) {
    const MemoryFile* file = files.Find(path);
    return file ? file->contents : std::vector<std::uint8_t>{};
}

// UTF-16 little-endian units and one zero unit.
std::vector<std::uint8_t> Utf16WithZero(const std::wstring& text) {
    std::vector<std::uint8_t> bytes;
    for (wchar_t unit : text + L'\0') {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
    }
    return bytes;
}

TEST_F(ImageFileWindowTest, BrowseWritesTheSettingsAtTheStartUpDirectory) {
    OpenWindow();
    EXPECT_EQ(dlg_->m_strConfigPath, kSettingsPath);
    // The file dialog may move the current directory; the settings stay where they were.
    files_.currentDirectory = L"D:\\moved";
    files_.PutFile(L"D:\\x.rom", RomImage(1, 0, 1), kTime1);

    Browse(L"D:\\x.rom");

    const std::vector<std::uint8_t> expected = {0x44, 0x00, 0x3A, 0x00, 0x5C, 0x00,
                                                0x78, 0x00, 0x2E, 0x00, 0x72, 0x00,
                                                0x6F, 0x00, 0x6D, 0x00, 0x00, 0x00};
    EXPECT_EQ(SettingsContent(files_, kSettingsPath), expected);
    EXPECT_EQ(files_.Find(L"D:\\moved\\zelfw.cfg"), nullptr);
}

// The chosen path is stored whether the load took the file, could not open it or refused it.
// Browse forgets the time of the file before: a file that does not open leaves none.
TEST_F(ImageFileWindowTest, BrowseSavesThePathWhateverTheLoadGave) {
    struct Choice {
        const wchar_t* path;
        std::size_t size;  // 0: no such file
        const wchar_t* shownPath;
        bool pathRed;
        std::size_t boxes;
        std::uint64_t lastFileTime;
    };
    // A refusal leaves the controls as they were: the edit keeps the path before.
    const Choice choices[] = {
        {L"C:\\roms\\good.rom", 64, L"C:\\roms\\good.rom", false, 0, kTime1 + kZoneOffset},
        {L"C:\\roms\\missing.rom", 0, L"C:\\roms\\missing.rom", true, 0, 0},
        {L"C:\\roms\\large.rom", MAX_IMAGE_SIZE + 1, L"C:\\roms\\missing.rom", false, 1,
         kTime2 + kZoneOffset},
    };
    OpenWindow();
    for (const Choice& choice : choices) {
        SCOPED_TRACE(testing::PrintToString(choice.path));
        files_.Remove(kSettingsPath);
        boxes_.clear();
        if (choice.size != 0) {
            files_.PutFile(choice.path, RomImage(2, 0, 7, choice.size),
                           choice.size > MAX_IMAGE_SIZE ? kTime2 : kTime1);
        }

        Browse(choice.path);

        EXPECT_EQ(SettingsContent(files_, kSettingsPath), Utf16WithZero(choice.path));
        EXPECT_EQ(dlg_->m_strFilePath, choice.path);
        EXPECT_EQ(WindowText(Item(IDC_FILE_PATH)), choice.shownPath);
        EXPECT_EQ(dlg_->m_editFilePath.m_bRed != FALSE, choice.pathRed);
        EXPECT_EQ(boxes_.size(), choice.boxes);
        EXPECT_EQ(dlg_->m_image.lastFileTime, choice.lastFileTime);
    }
}

TEST_F(ImageFileWindowTest, NextStartShowsTheRememberedFileAtTheFirstActivation) {
    AddDevice();
    const std::wstring path = L"C:\\roms\\\u03A9mega \u20AC.rom";  // beyond Latin-1
    files_.PutFile(path, RomImage(1, 2, 100), kTime1);
    OpenWindow();
    Browse(path);
    CloseWindow();
    // Rewritten between the runs: the first load of a run has no earlier time to differ from.
    files_.PutFile(path, RomImage(4, 0, 9), kTime2);

    OpenWindow();

    EXPECT_EQ(dlg_->m_strFilePath, path);
    EXPECT_EQ(ShownTexts(), (FileTexts{path, L"4.0", L"9", kTime2Text}));
    ExpectMarks(false, false);
    EXPECT_TRUE(Enabled(IDC_BURN));
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
