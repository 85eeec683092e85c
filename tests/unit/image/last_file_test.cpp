#include "image/last_file.h"

#include <gtest/gtest.h>

#include "system/memory_file_system.h"
#include "image/settings_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class LastFileTest : public testing::Test {
  protected:
    LastFileTest() { files.currentDirectory = L"C:\\tools"; }

    void Load() { LoadLastFile(files, &configPath, &filePath); }

    MemoryFileSystem files;
    std::wstring configPath;
    std::wstring filePath;
};

TEST_F(LastFileTest, SettingsLiveInTheStartUpDirectory) {
    Load();
    EXPECT_EQ(configPath, L"C:\\tools\\zelfw.cfg");
    EXPECT_EQ(filePath, L"");  // no settings file yet

    files.currentDirectory = L"C:\\";
    Load();
    EXPECT_EQ(configPath, L"C:\\\\zelfw.cfg");  // plain concatenation at a drive's root
}

TEST_F(LastFileTest, ASavedPathReadsBackUnchanged) {
    Load();
    const std::wstring chosen = L"E:\\\u0424\u0430\u0439\u043b\\\U0001D11E.rom";
    SaveLastFile(files, configPath, chosen);
    ASSERT_NE(files.Find(L"C:\\tools\\zelfw.cfg"), nullptr);
    EXPECT_EQ(files.Find(L"C:\\tools\\zelfw.cfg")->contents, EncodeSettings(chosen));

    std::wstring nextConfig;
    std::wstring nextPath;
    LoadLastFile(files, &nextConfig, &nextPath);
    EXPECT_EQ(nextPath, chosen);

    SaveLastFile(files, configPath, L"D:\\x.rom");  // replaces, truncating the longer path
    EXPECT_EQ(files.Find(configPath)->contents.size(), 18u);
}

TEST_F(LastFileTest, AnUnreadableSettingsFileLeavesThePath) {
    struct Failure {
        const char* name;
        void (*arrange)(MemoryFile& file);
    };
    const Failure failures[] = {
        {"held open elsewhere", [](MemoryFile& f) { f.locked = true; }},
        {"size unreadable", [](MemoryFile& f) { f.sizeFails = true; }},
        {"content unreadable", [](MemoryFile& f) { f.readFails = true; }},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        failure.arrange(files.PutFile(L"C:\\tools\\zelfw.cfg", EncodeSettings(L"D:\\x.rom")));
        filePath = L"kept";
        Load();
        EXPECT_EQ(filePath, L"kept");
        EXPECT_EQ(configPath, L"C:\\tools\\zelfw.cfg");
    }
}

TEST_F(LastFileTest, ReadsOnlyTheFirstPartOfAHugeSettingsFile) {
    Bytes huge(3 * kMaxSettingsBytes, 0x41);
    huge[kMaxSettingsBytes + 10] = 0;
    huge[kMaxSettingsBytes + 11] = 0;
    files.PutFile(L"C:\\tools\\zelfw.cfg", huge);
    Load();
    EXPECT_EQ(filePath, std::wstring(kMaxSettingsBytes / 2, L'\u4141'));
}

TEST_F(LastFileTest, WithoutACurrentDirectoryThereIsNoSettingsFile) {
    files.currentDirectory = L"";  // does not fit in 256 characters
    files.PutFile(L"\\zelfw.cfg", EncodeSettings(L"D:\\x.rom"));
    configPath = L"stale";
    filePath = L"kept";
    Load();
    EXPECT_EQ(configPath, L"");
    EXPECT_EQ(filePath, L"kept");

    SaveLastFile(files, configPath, L"D:\\y.rom");
    EXPECT_EQ(files.Find(L"\\zelfw.cfg")->contents, EncodeSettings(L"D:\\x.rom"));
}

TEST_F(LastFileTest, AFailedSaveWritesNothing) {
    Load();
    files.createFails = true;
    SaveLastFile(files, configPath, L"D:\\x.rom");
    EXPECT_EQ(files.Find(configPath), nullptr);
}

}  // namespace
