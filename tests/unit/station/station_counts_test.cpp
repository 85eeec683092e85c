// A station's finished runs adding up: the failures in a row that stop new runs (an unplug or
// a stop says nothing of the fixture), --count, and the stop record's tally.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "station/station_counts.h"

namespace {

// Runs StationCounts through short sequences of outcomes and checks what it then answers. Its
// constructor takes two optional limits, first the number of runs wanted, then the failures
// allowed in a row. Count is called once for each finished run, and the other calls read the
// totals it leaves. Runs still going are not stored there, so the caller passes their number to
// CountReached and Tally.
constexpr RecordResult kOk = RecordResult::kOk;
constexpr RecordResult kFailed = RecordResult::kFailed;
constexpr RecordResult kStopped = RecordResult::kStopped;
constexpr RecordResult kUnplugged = RecordResult::kUnplugged;

// Count answers true just for the run that brings the row to the limit, while TooManyFailures
// stays true from then on. With a limit of 2, three failures give false, true, false, so a caller
// acting on Count's answer acts once.
TEST(StationCounts, FailuresInARowReachTheirLimitOnce) {
    const struct {
        const char* name;
        std::optional<int> limit;
        std::vector<RecordResult> runs;
        std::vector<bool> reached;  // what Count answered for each run
        bool tooMany;
    } cases[] = {
        {"the limit's failure says so, later ones not",
         2,
         {kFailed, kFailed, kFailed},
         {false, true, false},
         true},
        {"an unplug or a stop neither breaks nor lengthens the row",
         2,
         {kFailed, kUnplugged, kStopped, kFailed},
         {false, false, false, true},
         true},
        {"an OK run starts the row again",
         2,
         {kFailed, kOk, kFailed},
         {false, false, false},
         false},
        {"the limit stays reached after an OK run", 1, {kFailed, kOk}, {true, false}, true},
        {"no limit, no stop",
         std::nullopt,
         {kFailed, kFailed, kFailed},
         {false, false, false},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationCounts counts(std::nullopt, c.limit);
        std::vector<bool> reached;
        for (const RecordResult outcome : c.runs)
            reached.push_back(counts.Count(outcome, "the device does not answer", "SN1"));
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(counts.TooManyFailures(), c.tooMany);
    }
}

TEST(StationCounts, TheLimitsWordsNameTheLastFailure) {
    StationCounts counts(std::nullopt, 2);
    counts.Count(kFailed, "the device cannot be opened", "SN1");
    counts.Count(kFailed, "verify failed at 0x0100", "SN2");
    EXPECT_EQ(counts.FailuresInARowText(),
              "2 failures in a row (the last: verify failed at 0x0100)");
}

TEST(StationCounts, CountHoldsRunsThatCouldPassIt) {
    // A stopped run counts towards the 3 just as an ok one does: after kOk and kStopped there are
    // 2, so one running run makes 3 and CountReached(1) holds, while CountDone waits for the third
    // to finish.
    StationCounts counts(3, std::nullopt);
    counts.Count(kOk, "", "SN1");
    counts.Count(kStopped, "stopped", "SN2");
    EXPECT_FALSE(counts.CountDone());
    EXPECT_FALSE(counts.CountReached(0));
    // One running run could write the third record: no other may start.
    EXPECT_TRUE(counts.CountReached(1));
    counts.Count(kFailed, "verify failed", "SN3");
    EXPECT_TRUE(counts.CountDone());
}

TEST(StationCounts, TheStopRecordCountsUnpluggedRunsApartFromFailures) {
    StationCounts counts(std::nullopt, std::nullopt);
    for (const RecordResult outcome : {kOk, kOk, kFailed, kUnplugged, kStopped})
        counts.Count(outcome, "why", "SN1");
    // The argument comes back as unrecorded, beside the five counted runs.
    const SessionTally tally = counts.SessionCounts(1);
    EXPECT_EQ(tally.ok, 2);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.unplugged, 1);
    EXPECT_EQ(tally.stopped, 1);
    EXPECT_EQ(tally.unrecorded, 1);
    // The board counts an unplugged run as failed.
    EXPECT_EQ(counts.Failed(), 2);
    EXPECT_EQ(counts.Tally(1), "OK 2, failed 2, running 1, stopped 1");
}

}  // namespace
