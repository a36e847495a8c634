// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/realtime_scheduling.h"

#include "synth/realtime_kit.h"

#include <algorithm>

namespace synth {

// Raises the calling thread to FIFO scheduling for a scope and puts the saved policy back only if
// the raise succeeded; the RealtimeKit request stands apart and is not undone here.
ScopedRealtime::ScopedRealtime(int priority) {
    priority = std::min(priority, 99);
    if (priority <= 0 || pthread_getschedparam(pthread_self(), &policy_, &saved_) != 0)
        return;
    // A round-robin thread at 60 asked for 50 stays as it is.
    if ((policy_ == SCHED_FIFO || policy_ == SCHED_RR) && saved_.sched_priority >= priority)
        return;
    sched_param raised{};
    raised.sched_priority = priority;
    raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0;
}

bool AskRealtimeKit(const SynthConfig& config, long tid, int priority) {
    return config.askRealtimeKit && priority > 0 && RequestRealtimeThread(tid, priority, nullptr);
}

ScopedRealtime::~ScopedRealtime() {
    // Must run on the constructor's thread, since pthread_self() picks whose scheduling is
    // restored.
    if (raised_)
        pthread_setschedparam(pthread_self(), policy_, &saved_);
}

}  // namespace synth
