// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/clock.h"

#include "runtime/vb.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace runtime {

namespace {

// Days from 0001-01-01 to the given date, proleptic Gregorian.
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    y -= m <= 2;
    // Rounds down for negative years too, so that yoe stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: for 1 April, (153 * 1 + 2) / 5 + 1 - 1 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 0001-01-01, y becomes 0 and doy 306, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 306;  // 0001-01-01 is day 0 after this shift
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table unchecked.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

class LocalClock final : public Clock {
public:
    std::string Now() const override {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        CivilTime t;
        t.year = local.tm_year + 1900;
        t.month = local.tm_mon + 1;
        t.day = local.tm_mday;
        t.hour = local.tm_hour;
        t.minute = local.tm_min;
        t.second = local.tm_sec;
        return FormatClockText(t);
    }

    int MillisecondsToNextSecond() const override {
        using namespace std::chrono;
        // 250 ms into a second gives 750. On the exact second the answer is 1000, not 0, so a
        // timer set from it still waits.
        const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000;
        return static_cast<int>(1000 - ms);
    }
};

}  // namespace

std::string FormatClockText(const CivilTime& t) {
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
    int hour12 = t.hour % 12;
    if (hour12 == 0) hour12 = 12;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d %s", t.month, t.day, t.year,
                  hour12, t.minute, t.second, t.hour < 12 ? "AM" : "PM");
    return buffer;
}

bool ParseClockText(const std::string& text, CivilTime& out) {
    // Fixed layout: "mm/dd/yyyy hh:nn:ss AM" is 22 characters.
    if (text.size() != 22) return false;
    // Accepts digits only, so no sign or space gets through and the values need no check for
    // negatives.
    auto num = [&](std::size_t pos, std::size_t len, int& value) {
        value = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    CivilTime t;
    int hour12 = 0;
    if (!num(0, 2, t.month) || text[2] != '/' || !num(3, 2, t.day) || text[5] != '/' ||
        !num(6, 4, t.year) || text[10] != ' ' || !num(11, 2, hour12) || text[13] != ':' ||
        !num(14, 2, t.minute) || text[16] != ':' || !num(17, 2, t.second) || text[19] != ' ')
        return false;
    const std::string mark = text.substr(20);
    if (mark != "AM" && mark != "PM") return false;
    // The month is tested before DaysInMonth uses it; keep this order.
    if (t.month < 1 || t.month > 12 || t.year < 1 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
        hour12 < 1 || hour12 > 12 || t.minute > 59 || t.second > 59)
        return false;
    // 12 AM gives 0, 12 PM gives 12 and 01 PM gives 13. The caller's value is written only after
    // every check has passed.
    t.hour = hour12 % 12 + (mark == "PM" ? 12 : 0);
    out = t;
    return true;
}

std::int64_t ToSerialSeconds(const CivilTime& t) {
    // Counts from midnight on 0001-01-01 with no time zone, so differences are in clock-face time.
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime FromSerialSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division rounds towards zero, so -1 second is turned into day -1 with 86399 seconds left.
    if (rest < 0) { rest += 86400; --days; }
    // Inverse of DaysFromCivil (shifted back to the 0000-03-01 epoch).
    const std::int64_t z = days + 306;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing: the last day of an era, 146096, gives
    // 145999 / 365 = 399 rather than 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 is March, 9 December and 10 January, whose year is then
    // raised by one.
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

std::int32_t DateDiffSeconds(const std::string& from, const std::string& to) {
    CivilTime a, b;
    // Either text failing to parse throws. From 11:59:59 PM to 12:00:00 AM the next day is 1; the
    // result is negative when `to` is earlier.
    if (!ParseClockText(from, a) || !ParseClockText(to, b))
        throw std::invalid_argument("Type mismatch");
    return vb::ToLong(ToSerialSeconds(b) - ToSerialSeconds(a));
}

Clock& SystemClock() {
    // Created on the first call and shared by all callers, who must not delete it.
    static LocalClock clock;
    return clock;
}

}  // namespace runtime
