// The banner says why the station cannot start before any device is touched, and the
// window neither crashes nor starts on a station file it cannot use.

#include <windows.h>

#include <gmock/gmock.h>

#include "station_resource.h"
#include "station_window_fixture.h"
#include "text/utf8.h"

namespace {

using testing::HasSubstr;

// Opens the real station window on one station file after another and compares what its banner,
// image line and Start button then say. The refusals are rows of a table: each row's text gets the
// image's hash filled in, is written as the station file and opened, and Start is clicked. The
// banner must then hold the row's words, no run may be going, and the simulated device's
// transcript must be empty. The other tests cover files that open without a banner and a window
// opened with no file at all.
std::string Utf8(const std::wstring& text) {
    return WideToUtf8(text);
}

struct BannerCase {
    const char* name;
    // The station file; {sha} stands for the image's SHA-256.
    std::string station;
    // The entry "{short}" stands for the first twelve characters of the image's hash and "...",
    // which are known only once the image has been written.
    std::vector<std::string> banner;  // what the banner says, each somewhere in it
};

// Replaces the first {sha} only, five characters long; a text without one comes back as it was, so
// rows that pin nothing can pass through too.
std::string Filled(std::string text, const std::string& sha) {
    const auto at = text.find("{sha}");
    if (at != std::string::npos)
        text.replace(at, 5, sha);
    return text;
}

const std::string kGood =
    "image = sample.rom\nsha256 = {sha}\ndevice = 0a12:0001\n"
    "records = records.jsonl\nsocket = A1 1-1.1\n";

class BannerTest : public StationWindowTest {};

TEST_F(BannerTest, SaysWhyTheStationCannotStartAndTouchesNoDevice) {
    // The row with two mistakes expects both of them, so reading must go on after the first. The
    // last row gives its length, 4, because its text begins with a null character and would
    // otherwise end there.
    const BannerCase cases[] = {
        {"missing image",
         "image = gone.rom\ndevice = 0a12:0001\nsocket = A1 1-1.1\n",
         {"Image:", "gone.rom"}},
        {"wrong hash",
         "image = sample.rom\nsha256 = " + std::string(64, '0') + "\ndevice = 0a12:0001\n",
         {"is not the pinned one", "000000000000...", "{short}"}},
        {"unknown key", kGood + "colour = red\n", {"Station file: line 6: unknown key 'colour'"}},
        {"several errors",
         "image = sample.rom\nmode = fast\nsocket = A1 1-0\n",
         {"line 2: mode must be", "line 3: socket A1"}},
        {"no device filter", "image = sample.rom\nsocket = A1 1-1.1\n", {"No device filter"}},
        {"records folder missing",
         "image = sample.rom\ndevice = 0a12:0001\nrecords = no/r.jsonl\n",
         {"Records file", "does not exist"}},
        {"missing image with a non-Latin name",
         "image = \xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.rom\n"
         "device = 0a12:0001\n",
         {"\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.rom"}},
        {"not text", std::string("\0\0\xFF\xFE", 4), {"UTF-16 or binary"}},
    };
    const std::string sha = folder_.WriteImage("sample.rom");
    // On the port that the rows with socket A1 name, so a start that went ahead would have a
    // device to touch and the empty transcript means something.
    folder_.AddDevice("d1", "port=1-1.1\n");
    for (const BannerCase& c : cases) {
        SCOPED_TRACE(c.name);
        folder_.Write("station.tarvo", Filled(c.station, sha));
        Open(folder_.Wide("station.tarvo"));
        Click(IDC_START);
        const std::string banner = Utf8(Banner());
        // A copy, since the placeholder is replaced in it while the table stays constant.
        for (std::string part : c.banner) {
            if (part == "{short}")
                part = sha.substr(0, 12) + "...";
            EXPECT_THAT(banner, HasSubstr(part));
        }
        EXPECT_FALSE(Running());
        EXPECT_EQ(folder_.Transcript("d1"), "") << "a device was touched";
        // Each row gets a window and a runner of its own; the window goes before the runner.
        wnd_.reset();
        runner_.reset();
    }
}

// A station in a folder with a non-Latin name, its image and station file named so too.
TEST_F(BannerTest, AStationInANonLatinFolderOpensWithoutABanner) {
    const std::string folder = "\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x86\xD0\xB8\xD1\x8F";
    const std::string image = "\xE5\x9B\xBE\xE5\x83\x8F.rom";
    std::filesystem::create_directories(folder_.Path(folder));
    const std::string sha = folder_.WriteImage(folder + "/" + image);
    folder_.Write(folder + "/\xE5\xB7\xA5\xE7\xAB\x99.tarvo",
                  "image = " + image + "\nsha256 = " + sha + "\ndevice = 0a12:0001\n");
    Open(folder_.Wide(folder + "/\xE5\xB7\xA5\xE7\xAB\x99.tarvo"));
    EXPECT_EQ(Utf8(Banner()), "");
    EXPECT_THAT(Utf8(WindowTextOf(Item(IDC_IMAGE_TEXT))), HasSubstr(image));
    // Twelve characters of the hash are enough here, the same length the banner shows in the wrong
    // hash row.
    EXPECT_THAT(Utf8(WindowTextOf(Item(IDC_IMAGE_TEXT))), HasSubstr(sha.substr(0, 12)));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_START)));
}

TEST_F(BannerTest, WithoutAStationFileSaysHowToGetOne) {
    Open(L"");
    EXPECT_THAT(Utf8(Banner()), HasSubstr("No station file"));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_START)));
}

// Not a refusal, but an operator should know: the header says what a short image leaves.
TEST_F(BannerTest, AShortImageIsSaidInTheHeader) {
    // A hundred bytes, all different, running from 0x80 to 0xE3 (0x80 + 99).
    std::string image(100, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(0x80 + i);
    folder_.Write("short.rom", image);
    folder_.Write("station.tarvo", "image = short.rom\ndevice = 0a12:0001\n");
    Open(folder_.Wide("station.tarvo"));
    // The station file pins no hash, and being short is no reason to refuse the image.
    EXPECT_EQ(Banner(), L"");
    EXPECT_THAT(Utf8(WindowTextOf(Item(IDC_IMAGE_TEXT))), HasSubstr("short image: 100 of 32768"));
}

}  // namespace
