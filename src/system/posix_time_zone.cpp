/*
 * Turns a POSIX TZ rule into a TimeZoneRules record, and finds that rule at the end of a TZif
 * file's contents. One RuleReader goes by reference through the parsers, each taking the
 * characters it accepts, so the order of calls is the grammar itself: name, offset, daylight name,
 * optional offset, change dates. Nothing backtracks: the first step that fails ends the parse. The
 * record is built in a local and copied to the caller only on success, so a refused rule leaves
 * *zone as it was.
 */
#include "system/posix_time_zone.h"

#include <cctype>

#include "system/calendar.h"

namespace {

class RuleReader {
  public:
    explicit RuleReader(const std::string& text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }
    // The '\0' at the end matches no letter, digit or sign, so the loops below stop there without
    // a check of their own.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Take(char c) {
        if (Peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }

    // A zone abbreviation: three or more letters, or <...> with letters, digits, + and -.
    bool Name() {
        std::size_t length = 0;
        if (Take('<')) {
            while (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '+' ||
                   Peek() == '-') {
                ++pos_;
                ++length;
            }
            return Take('>') && length >= 3;
        }
        while (std::isalpha(static_cast<unsigned char>(Peek()))) {
            ++pos_;
            ++length;
        }
        return length >= 3;
    }

    // Up to maxDigits decimal digits (at least one) within [0, max].
    bool Number(int maxDigits, int max, int* value) {
        // Digits beyond maxDigits stay unread for the next step: in "M3.25.0" the week takes the
        // 2, and the '.' expected next then meets the 5 and fails.
        int digits = 0;
        int result = 0;
        while (digits < maxDigits && std::isdigit(static_cast<unsigned char>(Peek()))) {
            result = result * 10 + (text_[pos_++] - '0');
            ++digits;
        }
        if (digits == 0 || result > max) {
            return false;
        }
        *value = result;
        return true;
    }

    // [+-]hh[:mm[:ss]] in seconds, hours up to maxHours.
    bool SignedTime(int maxHours, int* seconds) {
        // The sign covers the whole time, not the hours alone: "-1:30" is -(90 * 60) = -5400
        // seconds.
        int sign = 1;
        if (Take('-')) {
            sign = -1;
        } else {
            Take('+');
        }
        int hours = 0;
        int minutes = 0;
        int secs = 0;
        if (!Number(3, maxHours, &hours)) {
            return false;
        }
        if (Take(':') && (!Number(2, 59, &minutes) || (Take(':') && !Number(2, 59, &secs)))) {
            return false;
        }
        *seconds = sign * ((hours * 60 + minutes) * 60 + secs);
        return true;
    }

  private:
    // Only a reference: the text must outlive the reader.
    const std::string& text_;
    std::size_t pos_ = 0;
};

// POSIX offsets count west of UTC, like the platform's bias; the record keeps minutes.
bool OffsetMinutes(RuleReader& reader, int* minutes) {
    int seconds = 0;
    if (!reader.SignedTime(24, &seconds) || seconds % 60 != 0) {
        return false;
    }
    *minutes = seconds / 60;
    return true;
}

// Day 60 is taken down by 31 and then 28, which leaves day 1 of month 3. A day above 365 would run
// past the table; the callers pass at most 365 and 59.
void SetFixedDayOfYear(int dayOfYear, TimeZoneDate* date) {  // 1..365 of a common year
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    date->fixedDate = true;
    date->month = 1;
    while (dayOfYear > kMonthDays[date->month - 1]) {
        dayOfYear -= kMonthDays[date->month - 1];
        ++date->month;
    }
    date->day = dayOfYear;
}

bool ChangeDate(RuleReader& reader, TimeZoneDate* date) {
    int value = 0;
    if (reader.Take('M')) {
        int week = 0;
        if (!reader.Number(2, 12, &date->month) || date->month < 1 || !reader.Take('.') ||
            !reader.Number(1, 5, &week) || week < 1 || !reader.Take('.') ||
            !reader.Number(1, 6, &date->dayOfWeek)) {
            return false;
        }
        // In this form day holds the week, 1 to 5, where 5 means the last such weekday of the
        // month.
        date->fixedDate = false;
        date->day = week;
    } else if (reader.Take('J')) {
        if (!reader.Number(3, 365, &value) || value < 1) {
            return false;
        }
        SetFixedDayOfYear(value, date);
    } else {
        // Zero-based days from March on move with the leap day and have no fixed date.
        if (!reader.Number(3, 58, &value)) {
            return false;
        }
        SetFixedDayOfYear(value + 1, date);
    }
    // Two in the morning when no "/time" follows. A given time may reach 167 hours either way, so
    // the hour can lie outside 0 to 23.
    int seconds = 2 * 3600;
    if (reader.Take('/') && !reader.SignedTime(167, &seconds)) {
        return false;
    }
    // A negative time keeps minutes and seconds positive: "/-1:30" is hour -2, minute 30.
    date->hour = static_cast<int>(FloorDiv(seconds, 3600));
    // Between 0 and 3599 for either sign: -5400 has hour -2, and -5400 + 7200 leaves 1800, which
    // is minute 30.
    const int rest = seconds - date->hour * 3600;
    date->minute = rest / 60;
    date->second = rest % 60;
    date->milliseconds = 0;
    return true;
}

// ",start[/time],end[/time]" up to the end of the text.
bool ChangeRule(RuleReader& reader, TimeZoneRules* zone) {
    return reader.Take(',') && ChangeDate(reader, &zone->daylightDate) && reader.Take(',') &&
           ChangeDate(reader, &zone->standardDate) && reader.AtEnd();
}

}  // namespace

bool ParsePosixTimeZone(const std::string& rule, TimeZoneRules* zone) {
    RuleReader reader(rule);
    TimeZoneRules result;
    if (!reader.Name() || !OffsetMinutes(reader, &result.bias)) {
        return false;
    }
    if (reader.AtEnd()) {
        *zone = result;
        return true;
    }
    if (!reader.Name()) {
        return false;
    }
    // Offsets grow to the west, so an hour ahead is 60 less.
    int daylightMinutes = result.bias - 60;
    if (reader.Peek() != ',' && !reader.AtEnd() && !OffsetMinutes(reader, &daylightMinutes)) {
        return false;
    }
    // Kept relative to the standard bias: "CET-1CEST" has -60 and -120, so -60 is stored.
    result.daylightBias = daylightMinutes - result.bias;
    // A named string, because the reader keeps only a reference to it.
    const std::string usRule = ",M3.2.0,M11.1.0";
    RuleReader usReader(usRule);
    if (!ChangeRule(reader.AtEnd() ? usReader : reader, &result)) {
        return false;
    }
    *zone = result;
    return true;
}

bool TzifFooter(const std::string& contents, std::string* rule) {
    // Version 1 files have no footer; later ones end with "\n<rule>\n".
    if (contents.size() < 6 || contents.compare(0, 4, "TZif") != 0 || contents[4] < '2' ||
        contents.back() != '\n') {
        return false;
    }
    // The search starts before the closing newline. With 100 bytes and the earlier newline at 80,
    // the rule is bytes 81 to 98, 100 - 80 - 2 = 18 long.
    const std::size_t start = contents.rfind('\n', contents.size() - 2);
    if (start == std::string::npos) {
        return false;
    }
    *rule = contents.substr(start + 1, contents.size() - start - 2);
    return true;
}
