// The busy wait after each write to a paged device.

#include <gtest/gtest.h>

#include "engine/wait_ready.h"
#include "engine_fixture.h"

namespace {

std::size_t CountPolls(const SimDevice& device) {
    return RequestsWith(device, 0x2D).size();
}

class WaitReadyTest : public ::testing::Test {
  protected:
    EngineFixture fixture{/*paged=*/true};
    DeviceTarget target = fixture.link.Selected();
};

TEST_F(WaitReadyTest, GivesUpQuietlyAfterAThousandPolls) {
    fixture.device->SetNeverReady(true);
    EXPECT_EQ(WaitReady(target, fixture.window), 0);
    EXPECT_EQ(CountPolls(*fixture.device), 1000u);
    EXPECT_TRUE(fixture.window.Posts().empty());
}

TEST_F(WaitReadyTest, ReportsAFailedPollOnce) {
    fixture.device->FailNextReceives(1);
    EXPECT_EQ(WaitReady(target, fixture.window), -1);
    EXPECT_EQ(CountPolls(*fixture.device), 1u);
    EXPECT_EQ(fixture.window.Posts(), (std::vector<Post>{{kProgressDownloadingFailed, 0}}));
}

TEST_F(WaitReadyTest, ReturnsOnceAPagedDeviceIsReady) {
    fixture.device->SetBusyPolls(5);
    ASSERT_TRUE(target.PrepareMemory());
    EXPECT_EQ(WaitReady(target, fixture.window), 1);
    EXPECT_EQ(CountPolls(*fixture.device), 6u);
    EXPECT_TRUE(fixture.window.Posts().empty());
}

}  // namespace
