#include "image/image_file.h"

#include <gtest/gtest.h>

#include "system/memory_file_system.h"
#include "test_times.h"

namespace {

const std::wstring kPath = L"D:\\fw\\device.rom";
const std::uint64_t kWinter = UtcFileTime(2019, 1, 15, 10, 0, 0);
const std::uint64_t kSummer = UtcFileTime(2019, 7, 15, 10, 0, 0);

// An image of the given size with revision 2.7 and build 300.
std::vector<std::uint8_t> Image(std::size_t size, std::uint8_t fill = 0xA5) {
    std::vector<std::uint8_t> bytes(size, fill);
    const std::uint8_t header[] = {4, 0x07, 5, 0x02, 10, 0x2C, 11, 0x01};
    for (std::size_t i = 0; i < sizeof header; i += 2) {
        if (header[i] < size) {
            bytes[header[i]] = header[i + 1];
        }
    }
    return bytes;
}

class ImageFileTest : public testing::Test {
  protected:
    ImageFileTest() { files.zone = CentralEuropeanZone(); }

    ImageLoadOutcome Load() { return LoadImageFile(files, kPath, &state); }

    void ExpectTexts(const wchar_t* revision, const wchar_t* build, const wchar_t* time) {
        EXPECT_EQ(state.fileRevision, revision);
        EXPECT_EQ(state.fileBuild, build);
        EXPECT_EQ(state.fileTime, time);
    }

    MemoryFileSystem files;
    ImageLoadState state;
};

TEST_F(ImageFileTest, AcceptsFilesUpToTheDeviceMemorySize) {
    struct SizeCase {
        std::size_t size;
        ImageLoadResult result;
    };
    const SizeCase cases[] = {
        {0, ImageLoadResult::kLoaded},
        {15, ImageLoadResult::kLoaded},
        {16, ImageLoadResult::kLoaded},
        {32768, ImageLoadResult::kLoaded},
        {32769, ImageLoadResult::kRefusedTooLarge},
        {1000000, ImageLoadResult::kRefusedTooLarge},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        ImageLoadState fresh;
        state = fresh;
        files.PutFile(kPath, Image(c.size), kWinter);
        EXPECT_EQ(Load().result, c.result);
        if (c.result == ImageLoadResult::kLoaded) {
            ASSERT_TRUE(state.image);
            EXPECT_EQ(*state.image, Image(c.size));
            EXPECT_EQ(state.ImageLength(), static_cast<int>(c.size));
        } else {
            EXPECT_FALSE(state.image);
            EXPECT_EQ(state.ImageLength(), 0);
        }
    }
}

TEST_F(ImageFileTest, ShowsTheHeaderAndLocalTimeFromSixteenBytesOn) {
    files.PutFile(kPath, Image(16), kSummer);
    Load();
    ExpectTexts(L"2.7", L"300", L"2019-07-15, 12:00:00");

    // 15 bytes: a present image, the texts of the file before stay.
    files.PutFile(kPath, Image(15, 0x11), kWinter);
    EXPECT_EQ(Load().result, ImageLoadResult::kLoaded);
    EXPECT_EQ(state.ImageLength(), 15);
    ExpectTexts(L"2.7", L"300", L"2019-07-15, 12:00:00");
}

TEST_F(ImageFileTest, FormatsTheHeaderBytes) {
    struct HeaderCase {
        std::uint8_t minor, major, buildLow, buildHigh;
        const wchar_t* revision;
        const wchar_t* build;
    };
    const HeaderCase cases[] = {
        {0x07, 0x02, 0x2C, 0x01, L"2.7", L"300"},
        {0x00, 0x00, 0x00, 0x00, L"0.0", L"0"},
        {0xFF, 0xFF, 0xFF, 0xFF, L"255.255", L"65535"},
        {0x0A, 0x01, 0x01, 0x00, L"1.10", L"1"},
    };
    for (const HeaderCase& c : cases) {
        std::vector<std::uint8_t> bytes(16, 0);
        bytes[4] = c.minor;
        bytes[5] = c.major;
        bytes[10] = c.buildLow;
        bytes[11] = c.buildHigh;
        files.PutFile(kPath, bytes, kWinter);
        Load();
        ExpectTexts(c.revision, c.build, L"2019-01-15, 11:00:00");
    }
}

TEST_F(ImageFileTest, AFileThatCannotBeReadShowsDashesAndKeepsTheImage) {
    files.PutFile(kPath, Image(64), kWinter);
    ASSERT_EQ(Load().result, ImageLoadResult::kLoaded);
    const SharedImage loaded = state.image;
    const std::uint64_t loadedTime = state.lastFileTime;

    struct Failure {
        const char* name;
        void (*arrange)(MemoryFileSystem& files);
    };
    const Failure failures[] = {
        {"missing", [](MemoryFileSystem& f) { f.Remove(kPath); }},
        {"held open elsewhere",
         [](MemoryFileSystem& f) { f.PutFile(kPath, Image(32), kSummer).locked = true; }},
        {"size unreadable",
         [](MemoryFileSystem& f) { f.PutFile(kPath, Image(32), kSummer).sizeFails = true; }},
        {"content unreadable",
         [](MemoryFileSystem& f) { f.PutFile(kPath, Image(32), kSummer).readFails = true; }},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        files.PutFile(kPath, Image(64), kWinter);
        ASSERT_EQ(Load().result, ImageLoadResult::kLoaded);
        failure.arrange(files);
        const ImageLoadOutcome outcome = Load();
        EXPECT_EQ(outcome.result, ImageLoadResult::kNotOpened);
        EXPECT_FALSE(outcome.fileTimeChanged);
        ExpectTexts(L"--", L"--", L"--");
        EXPECT_EQ(*state.image, Image(64));
        EXPECT_EQ(state.lastFileTime, loadedTime);
    }
    EXPECT_EQ(*loaded, Image(64));

    ImageLoadState fresh;
    EXPECT_EQ(LoadImageFile(files, L"", &fresh).result, ImageLoadResult::kNotOpened);
    EXPECT_FALSE(fresh.image);
    EXPECT_EQ(fresh.fileRevision, L"--");
}

TEST_F(ImageFileTest, MarksAFileWhoseTimeChangedSinceAnEarlierLoad) {
    files.PutFile(kPath, Image(16), kWinter);
    EXPECT_FALSE(Load().fileTimeChanged);  // nothing remembered yet
    EXPECT_FALSE(Load().fileTimeChanged);  // same time

    files.PutFile(kPath, Image(16, 0x22), kWinter);  // new content, same time
    EXPECT_FALSE(Load().fileTimeChanged);
    EXPECT_EQ(*state.image, Image(16, 0x22));

    files.PutFile(kPath, Image(16), kSummer);
    EXPECT_TRUE(Load().fileTimeChanged);
    ExpectTexts(L"2.7", L"300", L"2019-07-15, 12:00:00");
    EXPECT_FALSE(Load().fileTimeChanged);  // remembered

    // A short file's new time is remembered but never marked.
    files.PutFile(kPath, Image(15), kWinter);
    EXPECT_FALSE(Load().fileTimeChanged);
    files.PutFile(kPath, Image(16), kWinter);
    EXPECT_FALSE(Load().fileTimeChanged);

    // Browse: the newly chosen file is never marked on its first load.
    files.PutFile(kPath, Image(16), kSummer);
    ForgetFileHistory(&state);
    EXPECT_FALSE(Load().fileTimeChanged);
}

TEST_F(ImageFileTest, ARefusedFileChangesOnlyTheRememberedTime) {
    files.PutFile(kPath, Image(16), kWinter);
    Load();
    const SharedImage loaded = state.image;

    files.PutFile(kPath, Image(MAX_IMAGE_SIZE + 1), kSummer);
    const ImageLoadOutcome refused = Load();
    EXPECT_EQ(refused.result, ImageLoadResult::kRefusedTooLarge);
    EXPECT_FALSE(refused.fileTimeChanged);
    EXPECT_FALSE(refused.repeatedRefusal);
    EXPECT_EQ(state.image, loaded);
    ExpectTexts(L"2.7", L"300", L"2019-01-15, 11:00:00");

    // Its time was remembered: the same time in an accepted file is no change.
    files.PutFile(kPath, Image(16), kSummer);
    EXPECT_FALSE(Load().fileTimeChanged);
}

TEST_F(ImageFileTest, ReportsARefusalOfTheUnchangedFileOnce) {
    files.PutFile(kPath, Image(MAX_IMAGE_SIZE + 1), kWinter);
    EXPECT_FALSE(Load().repeatedRefusal);
    EXPECT_TRUE(Load().repeatedRefusal);  // the reload the message box's activation brings
    EXPECT_TRUE(Load().repeatedRefusal);

    files.PutFile(kPath, Image(MAX_IMAGE_SIZE + 1), kSummer);  // rewritten
    EXPECT_FALSE(Load().repeatedRefusal);
    files.PutFile(kPath, Image(MAX_IMAGE_SIZE + 2), kSummer);  // other size
    EXPECT_FALSE(Load().repeatedRefusal);
    EXPECT_TRUE(Load().repeatedRefusal);

    ForgetFileHistory(&state);  // chosen again with Browse
    EXPECT_FALSE(Load().repeatedRefusal);

    files.PutFile(kPath, Image(16), kSummer);  // accepted in between
    Load();
    files.PutFile(kPath, Image(MAX_IMAGE_SIZE + 2), kSummer);
    EXPECT_FALSE(Load().repeatedRefusal);
}

TEST_F(ImageFileTest, ATimeThatCannotBeHadShowsDashesAndIsNotRemembered) {
    files.PutFile(kPath, Image(16), kWinter);
    Load();
    const std::uint64_t winterLocal = state.lastFileTime;

    files.PutFile(kPath, Image(16, 0x33), kSummer).timeFails = true;
    ImageLoadOutcome outcome = Load();
    EXPECT_EQ(outcome.result, ImageLoadResult::kLoaded);
    EXPECT_FALSE(outcome.fileTimeChanged);
    ExpectTexts(L"2.7", L"300", L"--");
    EXPECT_EQ(state.lastFileTime, winterLocal);
    EXPECT_EQ(*state.image, Image(16, 0x33));

    files.PutFile(kPath, Image(16), kSummer);
    files.zoneKnown = false;
    outcome = Load();
    EXPECT_FALSE(outcome.fileTimeChanged);
    ExpectTexts(L"2.7", L"300", L"--");

    files.zoneKnown = true;
    EXPECT_TRUE(Load().fileTimeChanged);  // compared with the last time that was had
}

TEST_F(ImageFileTest, ALoadNeverChangesAnImageARunHolds) {
    files.PutFile(kPath, Image(64, 0x01), kWinter);
    Load();
    const SharedImage running = state.image;  // what a run copies at its start

    files.PutFile(kPath, Image(64, 0x02), kSummer);
    Load();
    files.PutFile(kPath, Image(10, 0x03), kSummer);
    Load();
    EXPECT_EQ(*running, Image(64, 0x01));
    EXPECT_EQ(*state.image, Image(10, 0x03));
}

}  // namespace
