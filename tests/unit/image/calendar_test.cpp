#include "system/calendar.h"

#include <gtest/gtest.h>

#include "system/file_time.h"
#include "image/image_texts.h"

namespace {

struct CalendarAnchor {
    int year, month, day;
    std::int64_t days;
    int weekday;
};

TEST(Calendar, KnownDatesGiveTheirDayCountAndWeekday) {
    const CalendarAnchor anchors[] = {
        {1601, 1, 1, 0, 1},       {1600, 12, 31, -1, 0},       {1970, 1, 1, 134774, 4},
        {2000, 2, 29, 145790, 2}, {2000, 3, 1, 145791, 3},     {2019, 3, 31, 152760, 0},
        {2100, 3, 1, 182315, 1},  {30828, 9, 14, 10675199, 4},
    };
    for (const CalendarAnchor& a : anchors) {
        SCOPED_TRACE(testing::Message() << a.year << "-" << a.month << "-" << a.day);
        EXPECT_EQ(DaysFromCivil(a.year, a.month, a.day), a.days);
        EXPECT_EQ(WeekdayFromDays(a.days), a.weekday);
        std::int64_t year = 0;
        int month = 0;
        int day = 0;
        CivilFromDays(a.days, &year, &month, &day);
        EXPECT_EQ(year, a.year);
        EXPECT_EQ(month, a.month);
        EXPECT_EQ(day, a.day);
    }
}

TEST(Calendar, ConsecutiveDaysWalkTheCalendar) {
    std::int64_t year = 1500;
    int month = 1;
    int day = 1;
    for (std::int64_t days = DaysFromCivil(1500, 1, 1); year < 2500; ++days) {
        std::int64_t y = 0;
        int m = 0;
        int d = 0;
        CivilFromDays(days, &y, &m, &d);
        ASSERT_EQ(y, year) << days;
        ASSERT_EQ(m, month) << days;
        ASSERT_EQ(d, day) << days;
        ASSERT_EQ(DaysFromCivil(y, m, d), days);
        if (++day > DaysInMonth(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
}

TEST(Calendar, FileTimeFieldsCoverTheWholeRange) {
    CalendarTime fields;
    ASSERT_TRUE(FileTimeToCalendar(0, &fields));
    EXPECT_EQ(FileTimeText(fields), L"1601-01-01, 00:00:00");
    ASSERT_TRUE(FileTimeToCalendar(131920200000000000ULL, &fields));  // Unix 1547546400
    EXPECT_EQ(FileTimeText(fields), L"2019-01-15, 10:00:00");
    ASSERT_TRUE(FileTimeToCalendar(0x7FFFFFFFFFFFFFFFULL, &fields));
    EXPECT_EQ(FileTimeText(fields), L"30828-09-14, 02:48:05");

    fields.year = 1234;
    EXPECT_FALSE(FileTimeToCalendar(0x8000000000000000ULL, &fields));
    EXPECT_EQ(fields.year, 1234);
}

}  // namespace
