// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time scheduling for the threads that render sound.
#pragma once

#include "synth/synth_port.h"

#include <pthread.h>
#include <sched.h>

namespace synth {

// Runs the calling thread with real-time (FIFO) scheduling at `priority` for
// its lifetime, when the system allows it and the thread does not have that
// much already; threads started meanwhile inherit it. Otherwise does nothing.
class ScopedRealtime {
public:
    explicit ScopedRealtime(int priority);
    ~ScopedRealtime();
    ScopedRealtime(const ScopedRealtime&) = delete;
    ScopedRealtime& operator=(const ScopedRealtime&) = delete;
    bool Raised() const { return raised_; }

private:
    int policy_ = SCHED_OTHER;
    sched_param saved_{};
    bool raised_ = false;
};

// Asks the system's RealtimeKit service to raise thread `tid` to `priority`
// unless config.askRealtimeKit is off or priority is 0; true when it did.
bool AskRealtimeKit(const SynthConfig& config, long tid, int priority);

}  // namespace synth
