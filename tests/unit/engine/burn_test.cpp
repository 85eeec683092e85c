#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

std::vector<Post> Expected(std::initializer_list<Post> posts) {
    return posts;
}

TEST(Burn, PagedPathKeepsChunksInsidePagesAndHoldsByteZeroBack) {
    EngineFixture f(/*paged=*/true);
    const SharedImage image = MakeImage(300);
    EXPECT_EQ(f.RunBurn(image), 1);

    const auto writes = Chunks(*f.device, 0x17);
    // Image chunks, then the commit of byte 0, then the serial-number area.
    EXPECT_EQ(
        writes,
        (std::vector<std::pair<int, int>>{
            {0, 60}, {60, 60}, {120, 60}, {180, 60}, {240, 16}, {256, 44}, {0, 1}, {0x7FC0, 2}}));
    const auto requests = RequestsWith(*f.device, 0x17);
    EXPECT_EQ(requests[0][5], 0xFF) << "byte 0 is held back as 0xFF";
    EXPECT_EQ(requests[6][5], (*image)[0]) << "the commit writes the real byte 0";
    EXPECT_EQ(RequestsWith(*f.device, 0x2B).size(), 1u);

    EXPECT_EQ(f.window.Posts(), Expected({{1, 0},
                                          {1, 60},
                                          {1, 120},
                                          {1, 180},
                                          {1, 240},
                                          {1, 256},
                                          {1, 300},
                                          {4, 0},
                                          {4, 65},
                                          {4, 129},
                                          {4, 193},
                                          {4, 257},
                                          {4, 300},
                                          {6, 0}}));
    EXPECT_TRUE(f.HoldsImage(*image));
    EXPECT_FALSE(f.flags.m_bBusy);
    EXPECT_EQ(f.pauses, (std::vector<long long>{20, 20, 20}));
}

TEST(Burn, DirectPathWritesBlankFirstByteThenChunksOfSixty) {
    EngineFixture f(/*paged=*/false);
    const SharedImage image = MakeImage(300);
    EXPECT_EQ(f.RunBurn(image), 1);

    const auto writes = Chunks(*f.device, 0x17);
    EXPECT_EQ(
        writes,
        (std::vector<std::pair<int, int>>{
            {0, 1}, {0, 60}, {60, 60}, {120, 60}, {180, 60}, {240, 60}, {0, 1}, {0x7FC0, 2}}));
    EXPECT_EQ(RequestsWith(*f.device, 0x17)[0][5], 0xFF);
    EXPECT_TRUE(RequestsWith(*f.device, 0x2B).empty());
    EXPECT_TRUE(RequestsWith(*f.device, 0x2D).empty());
    // Read-back from address 1, then byte 0, then the serial area, then the two readouts.
    EXPECT_EQ(Chunks(*f.device, 0x15), (std::vector<std::pair<int, int>>{{1, 64},
                                                                         {65, 64},
                                                                         {129, 64},
                                                                         {193, 64},
                                                                         {257, 43},
                                                                         {0, 1},
                                                                         {0x7FC0, 2},
                                                                         {4, 2},
                                                                         {10, 2}}));
    EXPECT_TRUE(f.HoldsImage(*image));
}

TEST(Burn, SuccessReadsTheNewDeviceTexts) {
    EngineFixture f(false);
    auto image = std::make_shared<ImageBytes>(*MakeImage(64));
    (*image)[4] = 0x07;
    (*image)[5] = 0x02;
    (*image)[10] = 0x2C;
    (*image)[11] = 0x01;
    EXPECT_EQ(f.RunBurn(image), 1);
    EXPECT_EQ(f.texts.Get().revision, L"2.7");
    EXPECT_EQ(f.texts.Get().build, L"300");
}

TEST(Burn, OneByteImageSkipsTheReadBack) {
    EngineFixture f(false);
    const SharedImage image = MakeImage(1);
    EXPECT_EQ(f.RunBurn(image), 1);
    EXPECT_EQ(f.window.Posts(), Expected({{1, 0}, {1, 1}, {4, 0}, {6, 0}}));
    EXPECT_EQ(Chunks(*f.device, 0x15).front(), std::make_pair(0, 1))
        << "no read-back before the commit";
    EXPECT_EQ(f.device->Memory()[0], 0x5A);
}

TEST(Burn, EmptyImageDoesItsPreparationAndFailsVerifying) {
    EngineFixture f(false);
    EXPECT_EQ(f.RunBurn(std::make_shared<ImageBytes>()), -1);
    EXPECT_EQ(f.window.Posts(), Expected({{1, 0}, {4, 0}, {5, 0}}));
    EXPECT_EQ(Chunks(*f.device, 0x17), (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_TRUE(Chunks(*f.device, 0x15).empty());
    EXPECT_EQ(f.pauses, (std::vector<long long>{20}));
}

TEST(Burn, FailedPagedQueryTakesTheDirectPath) {
    EngineFixture f(/*paged=*/true);
    f.device->FailCommand(0x29, SimFault::kReceive, 1);
    const SharedImage image = MakeImage(200);
    EXPECT_EQ(f.RunBurn(image), 1);
    EXPECT_TRUE(RequestsWith(*f.device, 0x2B).empty());
    EXPECT_EQ(Chunks(*f.device, 0x17).front(), std::make_pair(0, 1));
    EXPECT_TRUE(f.HoldsImage(*image));
}

TEST(Burn, DeviceThatNeverReportsReadyIsStillBurned) {
    EngineFixture f(true);
    f.device->SetNeverReady(true);
    f.device->SetRecordTranscript(false);
    const SharedImage image = MakeImage(130);
    EXPECT_EQ(f.RunBurn(image), 1);
    EXPECT_TRUE(f.HoldsImage(*image));
}

TEST(Burn, SerialAreaPassesWhenOneOfItsBytesReadsBlank) {
    struct Case {
        std::uint8_t first, second;
        int result;
    };
    for (const Case& c : {Case{0xFF, 0x00, 1}, Case{0x00, 0xFF, 1}, Case{0x00, 0x00, -1}}) {
        EngineFixture f(false);
        f.device->SetStuckByte(0x7FC0, c.first);
        f.device->SetStuckByte(0x7FC1, c.second);
        EXPECT_EQ(f.RunBurn(MakeImage(100)), c.result) << int(c.first) << " " << int(c.second);
        EXPECT_EQ(f.window.Posts().back(), Post(c.result == 1 ? 6 : 2, 0));
    }
}

TEST(Burn, FirstByteMismatchAfterCommitFailsDownloadingNotVerifying) {
    EngineFixture f(false);
    f.device->SetStuckByte(0, 0xFF);
    EXPECT_EQ(f.RunBurn(MakeImage(100)), -1);
    EXPECT_EQ(f.window.Posts().back(), Post(2, 0));
}

TEST(Burn, LongImageHasItsSerialBytesOverwrittenAndVerifyShowsIt) {
    EngineFixture f(true);
    f.device->SetRecordTranscript(false);
    auto image = std::make_shared<ImageBytes>(*MakeImage(32768, 7));
    (*image)[0x7FC0] = 0x12;
    (*image)[0x7FC1] = 0x34;
    EXPECT_EQ(f.RunBurn(image), 1);
    // Every chunk stayed inside its page: the page wrap would have moved data otherwise.
    EXPECT_TRUE(f.HoldsImage(*image));
    EXPECT_EQ(f.device->Memory()[0x7FC0], 0xFF);
    EXPECT_EQ(f.device->Memory()[0x7FC1], 0xFF);

    f.ResetRecords();
    EXPECT_EQ(f.RunVerify(image), 0);
    const auto posts = f.window.Posts();
    EXPECT_EQ(posts.back(), Post(5, 0));
    EXPECT_EQ(posts[posts.size() - 2], Post(4, 0x7FC0)) << "fails in the chunk that holds 0x7FC0";
}

TEST(Burn, StopAfterAChunkPostsNothingMoreAndLeavesBusySet) {
    struct Case {
        const char* name;
        Post trigger;  // the post after which the flag changes
        bool abort;    // else the device list lost every device
    };
    for (const Case& c : {Case{"abort while writing", {1, 120}, true},
                          Case{"device gone while writing", {1, 60}, false},
                          Case{"abort while reading back", {4, 129}, true},
                          Case{"abort after the last chunk", {1, 300}, true}}) {
        EngineFixture f(false);
        f.window.onPost = [&](ProgressState state, std::int32_t position) {
            if (Post(state, position) != c.trigger)
                return;
            if (c.abort)
                f.flags.m_bAbort = true;
            else
                f.flags.m_bDevicePresent = false;
        };
        const SharedImage image = MakeImage(300);
        EXPECT_EQ(f.RunBurn(image), 0) << c.name;
        EXPECT_EQ(f.window.Posts().back(), c.trigger) << c.name;
        EXPECT_TRUE(f.flags.m_bBusy) << c.name;
        EXPECT_EQ(f.device->Memory()[0], 0xFF) << c.name;
    }
}

TEST(Burn, TwoRunsWithTheSameImageSendIdenticalChunks) {
    EngineFixture f(true);
    const SharedImage image = MakeImage(500);
    const ImageBytes before = *image;
    f.RunBurn(image);
    const auto first = RequestsWith(*f.device, 0x17);
    f.device->ClearTranscript();
    f.RunBurn(image);
    EXPECT_EQ(RequestsWith(*f.device, 0x17), first);
    EXPECT_EQ(*image, before);
}

}  // namespace
