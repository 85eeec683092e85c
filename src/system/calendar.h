#pragma once
// Proleptic Gregorian calendar arithmetic on day counts since 1601-01-01, the epoch of
// the 64-bit file time. Valid far beyond the years a file time can hold.

#include <cstdint>

// Division rounding toward minus infinity. REQUIRES: b != 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);

bool IsLeapYear(std::int64_t year);
// REQUIRES: 1 <= month <= 12.
int DaysInMonth(std::int64_t year, int month);
// Days since 1601-01-01 (negative before it). A day past the month's end runs on into the
// next month.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
void CivilFromDays(std::int64_t days, std::int64_t* year, int* month, int* day);
// 0 = Sunday ... 6 = Saturday.
int WeekdayFromDays(std::int64_t days);
