// SPDX-License-Identifier: GPL-3.0-or-later
// A clock that moves only when told, and an event pump that moves it: waiting
// for events advances the clock by the wait, and processing events runs the
// actions scheduled for the moment reached.
#pragma once

#include "runtime/clock.h"
#include "runtime/event_pump.h"

#include <cstdint>
#include <functional>
#include <map>

namespace testing_support {

class FakeClock : public runtime::Clock {
public:
    explicit FakeClock(runtime::CivilTime start = {2026, 12, 15, 10, 0, 0}, int millis = 0)
        : ms_(runtime::ToSerialSeconds(start) * 1000 + millis) {}

    std::string Now() const override { return runtime::FormatClockText(runtime::FromSerialSeconds(ms_ / 1000)); }
    int MillisecondsToNextSecond() const override { return static_cast<int>(1000 - ms_ % 1000); }

    void Advance(std::int64_t ms) { ms_ += ms; }
    std::int64_t Millis() const { return ms_; }

private:
    std::int64_t ms_;  // milliseconds since 0001-01-01, local calendar time
};

class FakePump : public runtime::EventPump {
public:
    explicit FakePump(FakeClock& clock) : clock_(clock) {}

    // Runs `action` during the first event processing at or after `atMs`
    // milliseconds past the moment of this call's clock reading.
    void At(std::int64_t afterMs, std::function<void()> action) {
        actions_.emplace(clock_.Millis() + afterMs, std::move(action));
    }

    void DoEvents() override {
        ++doEventsCalls;
        while (!actions_.empty() && actions_.begin()->first <= clock_.Millis()) {
            auto action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action();
        }
    }

    void WaitForEvents(int timeoutMs) override {
        ++waits;
        // Wake early when an action is due before the timeout.
        std::int64_t wake = clock_.Millis() + timeoutMs;
        if (!actions_.empty() && actions_.begin()->first < wake)
            wake = std::max(actions_.begin()->first, clock_.Millis());
        clock_.Advance(wake - clock_.Millis());
        DoEvents();
    }

    int doEventsCalls = 0;
    int waits = 0;

private:
    FakeClock& clock_;
    std::multimap<std::int64_t, std::function<void()>> actions_;
};

}  // namespace testing_support
