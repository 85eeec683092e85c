// The progress bar on a terminal: drawn on one line, redrawn at phase changes, taken off the
// line before a final line is printed.

#include "cli/progress_display.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ProgressDisplayTest, BarRedrawsOneLineAndClearsIt) {
    std::ostringstream err;
    auto bar = CreateProgressDisplay(ProgressStyle::kBar, err, {{0, "[0] 0a12:0001", "p"}});
    bar->Update(0, RunPhase::kWrite, 0, 1000);
    bar->Update(0, RunPhase::kReadBack, 500, 1000);  // a phase change is always drawn
    const std::string drawn = err.str();
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << "one terminal line";
    EXPECT_NE(drawn.find("\r[0] 0a12:0001  write [........................] 0 %"),
              std::string::npos)
        << drawn;
    EXPECT_NE(drawn.find("\r[0] 0a12:0001  read-back [############............] 50 %"),
              std::string::npos)
        << drawn;
    err.str("");
    bar->Clear();
    const std::string cleared = err.str();
    EXPECT_EQ(cleared.front(), '\r');
    EXPECT_EQ(cleared.back(), '\r');
    EXPECT_EQ(cleared.find_first_not_of("\r "), std::string::npos);
}

TEST(ProgressDisplayTest, BarShowsSeveralDevicesSideBySide) {
    std::ostringstream err;
    auto bar =
        CreateProgressDisplay(ProgressStyle::kBar, err, {{0, "[0] a", "p0"}, {3, "[3] b", "p3"}});
    bar->Update(1, RunPhase::kVerify, 250, 1000);
    EXPECT_NE(err.str().find("[0] waiting | [3] verify 25%"), std::string::npos) << err.str();
}

}  // namespace
