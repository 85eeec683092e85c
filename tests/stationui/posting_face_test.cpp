// What the station's thread hands the window: news coalesced into one pending message, the
// end codes and stop words of the records, and records that could not be written kept.

#include <windows.h>

#include <gmock/gmock.h>

#include <thread>

#include "station_window_fixture.h"
#include "stationui/posting_face.h"

namespace {

using testing::HasSubstr;

constexpr UINT kNews = WM_APP + 7;

int TakeNewsMessages(HWND window) {
    int count = 0;
    MSG msg;
    while (::PeekMessageW(&msg, window, kNews, kNews, PM_REMOVE))
        ++count;
    return count;
}

class PostingFaceTest : public testing::Test {
  protected:
    void SetUp() override {
        window_ = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { ::DestroyWindow(window_); }

    HWND window_ = nullptr;
};

TEST_F(PostingFaceTest, ManyBoardsWhileOneMessageIsPendingPostOnlyThatOne) {
    PostingFace face(window_, kNews, L"");
    std::thread station([&] {
        StationBoard board;
        for (int i = 0; i < 200; ++i) {
            board.header.ok = i;
            face.Board(board);
        }
        face.Message("warning: the image changed on disk");
    });
    station.join();
    EXPECT_EQ(TakeNewsMessages(window_), 1);
    const StationView view = face.Take();
    EXPECT_EQ(view.board.header.ok, 199) << "the latest board";
    EXPECT_EQ(view.messages, std::vector<std::string>{"warning: the image changed on disk"});

    // Taken: the next news posts again, and the end always posts.
    face.Board(StationBoard());
    EXPECT_EQ(TakeNewsMessages(window_), 1);
    face.Finished(0);
    EXPECT_EQ(TakeNewsMessages(window_), 1);
    EXPECT_TRUE(face.Take().ended);
}

TEST_F(PostingFaceTest, EndCodesAndStopWordsAreTheStationWindowsOwn) {
    PostingFace face(window_, kNews, L"");
    const struct {
        bool anyFailed, recordLost, stopAsked;
        int code;
    } cases[] = {
        {false, false, false, 0}, {true, false, false, 1}, {true, true, false, 5},
        {false, true, false, 5},  {true, true, true, 130},
    };
    for (const auto& c : cases) {
        StationEnd end;
        end.anyFailed = c.anyFailed;
        end.recordLost = c.recordLost;
        end.stopAsked = c.stopAsked;
        EXPECT_EQ(face.EndCode(end), c.code) << c.anyFailed << c.recordLost << c.stopAsked;
    }
    EXPECT_EQ(face.StopText(StopReason::kInterrupted), "stopped by the operator (Stop)");
    EXPECT_THAT(face.StopText(StopReason::kTerminated), HasSubstr("window was closed"));
}

TEST_F(PostingFaceTest, ARecordThatCouldNotBeWrittenIsKeptAndSaidInTheBanner) {
    StationFolder folder;
    PostingFace face(window_, kNews, folder.Wide("unwritten.jsonl"));
    face.RecordLost("disk full", true, "{\"recordId\":\"1\"}");
    face.RecordLost("disk full", false, "{\"recordId\":\"2\"}");
    const std::vector<nlohmann::json> kept = folder.Records("unwritten.jsonl");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].value("recordId", ""), "2");
    const StationView view = face.Take();
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_THAT(view.messages[0], HasSubstr("disk full. No more runs start; it is kept in"));
    EXPECT_THAT(view.messages[1], testing::Not(HasSubstr("No more runs")));

    PostingFace nowhere(window_, kNews, folder.Wide("no-folder/unwritten.jsonl"));
    nowhere.RecordLost("disk full", true, "{}");
    EXPECT_THAT(nowhere.Take().messages[0], HasSubstr("could not be kept elsewhere either"));
}

}  // namespace
