// SPDX-License-Identifier: GPL-3.0-or-later
// Wall-clock readings as the note hold uses them: the local date and time
// rendered as "mm/dd/yyyy hh:nn:ss AM/PM" and the whole-second difference of
// two such texts. The clock is an interface so tests can move time.
#pragma once

#include <cstdint>
#include <string>

namespace runtime {

// A local calendar date and time of day, to the whole second.
struct CivilTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

// "mm/dd/yyyy hh:nn:ss AM/PM": 12-hour clock, 01..12, "AM" before noon.
std::string FormatClockText(const CivilTime& t);

// Reads back exactly what FormatClockText writes; false for anything else.
bool ParseClockText(const std::string& text, CivilTime& out);

// Seconds from the instant of `from` to the instant of `to`, both local
// times read as calendar values (no daylight-saving adjustment, as wall
// clocks are read). Throws std::invalid_argument for a text that does not
// read back as a date and time, and vb::OverflowError past 32 bits.
std::int32_t DateDiffSeconds(const std::string& from, const std::string& to);

// Seconds since 0001-01-01 00:00:00 of the proleptic Gregorian calendar.
std::int64_t ToSerialSeconds(const CivilTime& t);
CivilTime FromSerialSeconds(std::int64_t seconds);

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date and time as FormatClockText renders it.
    virtual std::string Now() const = 0;
    // Milliseconds until the local clock next reaches a whole second (1..1000).
    virtual int MillisecondsToNextSecond() const = 0;
};

// The machine's local wall clock.
Clock& SystemClock();

}  // namespace runtime
