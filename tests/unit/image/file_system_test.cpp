// The platform's files through the seam: natively on the build machine and, in the
// Windows build, under Wine.

#include "system/file_system.h"

#include <gtest/gtest.h>

#include "image/last_file.h"
#include "image/settings_codec.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

TEST(PlatformFileSystem, ReadsAFileAndItsSize) {
    TempDir dir;
    dir.Write("image.rom", Pattern(1000));
    std::unique_ptr<ReadableFile> file = PlatformFileSystem().OpenForReading(dir.Wide("image.rom"));
    ASSERT_TRUE(file);
    std::uint64_t size = 0;
    ASSERT_TRUE(file->Size(&size));
    EXPECT_EQ(size, 1000u);
    std::uint64_t utc = 0;
    EXPECT_TRUE(file->LastWriteTime(&utc));
    Bytes content(1000);
    ASSERT_TRUE(file->Read(content.data(), content.size()));
    EXPECT_EQ(content, Pattern(1000));
    std::uint8_t beyond = 0;
    EXPECT_FALSE(file->Read(&beyond, 1));
}

TEST(PlatformFileSystem, OpensNoMissingFileNoEmptyPathAndNoDirectory) {
    TempDir dir;
    FileSystem& files = PlatformFileSystem();
    EXPECT_FALSE(files.OpenForReading(dir.Wide("missing.rom")));
    EXPECT_FALSE(files.OpenForReading(L""));
    EXPECT_FALSE(files.OpenForReading(dir.Path().wstring()));
    EXPECT_FALSE(files.CreateForWriting(dir.Wide("no-such-dir") + L"\\zelfw.cfg"));
    EXPECT_FALSE(files.CreateForWriting(dir.Path().wstring()));
}

TEST(PlatformFileSystem, AnOpenFileIsNotShared) {
    TempDir dir;
    dir.Write("image.rom", Pattern(64));
    FileSystem& files = PlatformFileSystem();
    {
        std::unique_ptr<ReadableFile> held = files.OpenForReading(dir.Wide("image.rom"));
        ASSERT_TRUE(held);
        EXPECT_FALSE(files.OpenForReading(dir.Wide("image.rom")));
        EXPECT_FALSE(files.CreateForWriting(dir.Wide("image.rom")));
    }
    EXPECT_EQ(dir.Read("image.rom"), Pattern(64));  // not truncated by the refused create
    {
        std::unique_ptr<WritableFile> writing = files.CreateForWriting(dir.Wide("image.rom"));
        ASSERT_TRUE(writing);
        EXPECT_FALSE(files.OpenForReading(dir.Wide("image.rom")));
    }
    EXPECT_TRUE(files.OpenForReading(dir.Wide("image.rom")));
}

TEST(PlatformFileSystem, CreatingTruncatesAnExistingFile) {
    TempDir dir;
    dir.Write("zelfw.cfg", Pattern(500));
    {
        std::unique_ptr<WritableFile> file =
            PlatformFileSystem().CreateForWriting(dir.Wide("zelfw.cfg"));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->Write(Pattern(3).data(), 3));
    }
    EXPECT_EQ(dir.Read("zelfw.cfg"), Pattern(3));
}

TEST(PlatformFileSystem, TheCurrentDirectoryMustFitIn256Characters) {
    TempDir dir;
    ScopedCurrentDirectory restore;
    std::filesystem::current_path(dir.Path());
    std::wstring directory;
    ASSERT_TRUE(PlatformFileSystem().CurrentDirectory(&directory));
    EXPECT_EQ(directory, std::filesystem::current_path().wstring());

    // 255 characters and the terminating zero fit; 256 do not.
    const std::size_t base = directory.size() + 1;
    ASSERT_LT(base + 2, 255u);
    const std::filesystem::path fits = dir.Path() / std::string(255 - base, 'a');
    const std::filesystem::path tooLong = dir.Path() / std::string(256 - base, 'b');
    for (const auto& [path, fitting] :
         {std::make_pair(fits, true), std::make_pair(tooLong, false)}) {
        SCOPED_TRACE(path.wstring().size());
        std::filesystem::create_directory(path);
        std::filesystem::current_path(path);
        std::wstring current = L"unchanged";
        EXPECT_EQ(PlatformFileSystem().CurrentDirectory(&current), fitting);
        EXPECT_EQ(current, fitting ? path.wstring() : L"unchanged");
        std::filesystem::current_path(dir.Path());
    }
}

TEST(PlatformFileSystem, TheSettingsFileStaysWhereTheProgramStarted) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "start");
    std::filesystem::create_directory(dir.Path() / "browsed");
    ScopedCurrentDirectory restore;
    std::filesystem::current_path(dir.Path() / "start");

    std::wstring configPath;
    std::wstring filePath;
    LoadLastFile(PlatformFileSystem(), &configPath, &filePath);
    EXPECT_EQ(filePath, L"");

    std::filesystem::current_path(dir.Path() / "browsed");  // as the file dialog may do
    const std::wstring chosen = L"D:\\\u00e9t\u00e9\\\u4e2d\\\U0001F4BE.rom";
    SaveLastFile(PlatformFileSystem(), configPath, chosen);
    EXPECT_EQ(dir.Read("start/zelfw.cfg"), EncodeSettings(chosen));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "browsed" / "zelfw.cfg"));

    std::filesystem::current_path(dir.Path() / "start");  // the next run
    std::wstring nextConfig;
    std::wstring nextPath;
    LoadLastFile(PlatformFileSystem(), &nextConfig, &nextPath);
    EXPECT_EQ(nextConfig, configPath);
    EXPECT_EQ(nextPath, chosen);
}

}  // namespace
