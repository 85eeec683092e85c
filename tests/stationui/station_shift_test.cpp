// A shift through the station window: the station file's tags and those the operator enters
// at Start (typed, or scanned: a barcode scanner types the value and presses Enter) go into
// every record of the run and stand in the header; an empty value is refused; Stop and
// Start ask again.

#include <windows.h>

#include <gmock/gmock.h>

#include "station_resource.h"
#include "station_window_fixture.h"
#include "text/utf8.h"
#include "ui_test_support.h"

namespace {

using testing::HasSubstr;

class StationShiftTest : public StationWindowTest {
  protected:
    void SetUp() override {
        folder_.WriteImage("sample.rom");
        folder_.Write("station.tarvo",
                      "image = sample.rom\ndevice = 0a12:0001\nrecords = records.jsonl\n"
                      "tag line = L3\nask = operator\nask = lot\nsocket = A1 1-1\n");
        folder_.AddDevice("d1", "port=1-1\nserial=SN1\n");
        Open(folder_.Wide("station.tarvo"));
    }

    std::string ShiftText() const { return WideToUtf8(WindowTextOf(Item(IDC_SHIFT_TEXT))); }
};

// What a scanner does: the value's characters, then Enter.
void Scan(HWND box, const std::wstring& value) {
    HWND edit = ::GetDlgItem(box, IDC_ASK_VALUE);
    for (wchar_t c : value)
        ::PostMessageW(edit, WM_CHAR, c, 1);
    PostKey(edit, VK_RETURN);
}

TEST_F(StationShiftTest, TheOperatorsValuesGoIntoEveryRecordAndTheHeader) {
    EXPECT_THAT(ShiftText(),
                HasSubstr("line L3   operator (asked at Start)   lot (asked at Start)"));
    std::string refused, firstPrompt, secondPrompt;
    ASSERT_TRUE(
        DriveModal({{L"Start the station",
                     [&](HWND box) {
                         firstPrompt = WideToUtf8(WindowTextOf(::GetDlgItem(box, IDC_ASK_PROMPT)));
                         ::SetDlgItemTextW(box, IDC_ASK_VALUE, L"   ");
                         ::SendMessageW(box, WM_COMMAND, IDOK, 0);
                         refused = WideToUtf8(WindowTextOf(::GetDlgItem(box, IDC_ASK_ERROR)));
                         ::SetDlgItemTextW(box, IDC_ASK_VALUE, L" Anna Virtanen ");
                         ::SendMessageW(box, WM_COMMAND, IDOK, 0);
                     }},
                    {L"Start the station",
                     [&](HWND box) {
                         secondPrompt = WideToUtf8(WindowTextOf(::GetDlgItem(box, IDC_ASK_PROMPT)));
                         Scan(box, L"L2026-118");
                     }}},
                   [&] { Click(IDC_START); }));
    EXPECT_THAT(firstPrompt, HasSubstr("the operator, then press Enter. (1 of 2)"));
    EXPECT_THAT(secondPrompt, HasSubstr("the lot"));
    EXPECT_THAT(refused, HasSubstr("Enter the operator"));
    ASSERT_TRUE(Running());
    ASSERT_TRUE(PumpUntil([&] { return TilesShowing(L"OK - remove") == 1; }));
    EXPECT_THAT(ShiftText(), HasSubstr("line L3   operator Anna Virtanen   lot L2026-118"));
    Click(IDC_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Running(); }));

    const std::vector<nlohmann::json> records = folder_.Records();
    ASSERT_EQ(records.size(), 3u) << "start, the device, stop";
    for (const nlohmann::json& record : records) {
        EXPECT_EQ(
            record["tags"],
            (nlohmann::json{{"line", "L3"}, {"operator", "Anna Virtanen"}, {"lot", "L2026-118"}}))
            << record.dump();
    }

    // Asked again at the next Start; Cancel leaves the station stopped.
    bool askedAgain = false;
    DriveModal({{L"Start the station",
                 [&](HWND box) {
                     askedAgain = WindowTextOf(::GetDlgItem(box, IDC_ASK_VALUE)).empty();
                     ::SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
                 }}},
               [&] { Click(IDC_START); });
    EXPECT_TRUE(askedAgain);
    EXPECT_FALSE(Running());
    EXPECT_EQ(folder_.Records().size(), 3u);
}

}  // namespace
