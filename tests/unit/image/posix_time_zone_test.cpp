#include "system/posix_time_zone.h"

#include <gtest/gtest.h>

#include "test_times.h"

namespace {

void ExpectDate(const TimeZoneDate& actual, const TimeZoneDate& expected) {
    EXPECT_EQ(actual.fixedDate, expected.fixedDate);
    EXPECT_EQ(actual.month, expected.month);
    EXPECT_EQ(actual.day, expected.day);
    EXPECT_EQ(actual.dayOfWeek, expected.dayOfWeek);
    EXPECT_EQ(actual.hour, expected.hour);
    EXPECT_EQ(actual.minute, expected.minute);
    EXPECT_EQ(actual.second, expected.second);
}

TimeZoneDate WithTime(TimeZoneDate date, int hour, int minute, int second) {
    date.hour = hour;
    date.minute = minute;
    date.second = second;
    return date;
}

struct ParsedRule {
    const char* rule;
    int bias;
    int daylightBias;
    TimeZoneDate daylightDate;
    TimeZoneDate standardDate;
};

TEST(PosixTimeZone, ReadsRulesIntoThePlatformShapedRecord) {
    const TimeZoneDate none;
    const ParsedRule cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, WeekdayRule(3, 5, 0, 2), WeekdayRule(10, 5, 0, 3)},
        {"<+10>-10", -600, 0, none, none},
        {"UTC0", 0, 0, none, none},
        {"EST5EDT", 300, -60, WeekdayRule(3, 2, 0, 2), WeekdayRule(11, 1, 0, 2)},
        {"NST3:30NDT,M3.2.0,M11.1.0", 210, -60, WeekdayRule(3, 2, 0, 2), WeekdayRule(11, 1, 0, 2)},
        // Negative saving: winter is the "daylight" period, one hour behind.
        {"IST-1GMT0,M10.5.0,M3.5.0/1", -60, 60, WeekdayRule(10, 5, 0, 2), WeekdayRule(3, 5, 0, 1)},
        {"IST-2IDT,M3.4.4/26,M10.5.0", -120, -60, WeekdayRule(3, 4, 4, 26),
         WeekdayRule(10, 5, 0, 2)},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 120, -60, WeekdayRule(3, 5, 0, -1),
         WeekdayRule(10, 5, 0, 0)},
        {"AAA+3BBB+1:30,J60/-1:30,J365/25:00:10", 180, -90,
         WithTime(FixedDateRule(3, 1, 0), -2, 30, 0),
         WithTime(FixedDateRule(12, 31, 0), 25, 0, 10)},
        {"AAA0BBB,0/0,58", 0, -60, FixedDateRule(1, 1, 0), FixedDateRule(2, 28, 2)},
    };
    for (const ParsedRule& c : cases) {
        SCOPED_TRACE(c.rule);
        TimeZoneRules zone;
        ASSERT_TRUE(ParsePosixTimeZone(c.rule, &zone));
        EXPECT_EQ(zone.bias, c.bias);
        EXPECT_EQ(zone.standardBias, 0);
        EXPECT_EQ(zone.daylightBias, c.daylightBias);
        ExpectDate(zone.daylightDate, c.daylightDate);
        ExpectDate(zone.standardDate, c.standardDate);
    }
}

TEST(PosixTimeZone, RefusesWhatItCannotRepresent) {
    const char* const rules[] = {
        "",
        "CE-1",                          // name too short
        "CET",                           // no offset
        "CET-25",                        // offset beyond 24 hours
        "CET-1:00:30",                   // not whole minutes
        "CET-1CEST,M3.5.0",              // one change only
        "CET-1CEST,M13.5.0,M10.5.0",     // month 13
        "CET-1CEST,M3.6.0,M10.5.0",      // week 6
        "CET-1CEST,M3.5.7,M10.5.0",      // weekday 7
        "CET-1CEST,M3.5.0/168,M10.5.0",  // hour beyond 167
        "CET-1CEST,J0,J100",             // Julian days count from 1
        "CET-1CEST,59,100",              // a zero-based day that moves with the leap day
        "CET-1CEST,M3.5.0,M10.5.0x",     // trailing text
        "<+1>-1",                        // quoted name too short
        "<+01-1",                        // unclosed quote
    };
    for (const char* rule : rules) {
        SCOPED_TRACE(rule);
        TimeZoneRules zone;
        zone.bias = 77;
        EXPECT_FALSE(ParsePosixTimeZone(rule, &zone));
        EXPECT_EQ(zone.bias, 77);
    }
}

TEST(PosixTimeZone, TakesTheRuleFromTheEndOfAZoneFile) {
    const std::string body("TZif2\0\0\0binary\n\xff data\n", 22);
    std::string rule;
    ASSERT_TRUE(TzifFooter(body + "\nCET-1CEST,M3.5.0,M10.5.0/3\n", &rule));
    EXPECT_EQ(rule, "CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_TRUE(TzifFooter(body + "\n\n", &rule));
    EXPECT_EQ(rule, "");

    EXPECT_FALSE(TzifFooter(std::string("TZif\0\0\0\0\nUTC0\n", 14), &rule));  // version 1
    EXPECT_FALSE(TzifFooter(body + "\nCET-1", &rule));                         // no end
    EXPECT_FALSE(TzifFooter("\nCET-1\n", &rule));                              // no zone file
}

}  // namespace
