// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time scheduling for a thread, granted by the system's RealtimeKit
// service (org.freedesktop.RealtimeKit1 on the system bus), the way desktop
// sound servers get it. Most desktop users may not raise a thread's priority
// themselves, and at normal priority the synthesizer's audio thread needs a
// buffer twice as long to ride out a busy machine.
#pragma once

#include <string>

namespace synth {

// How the kernel schedules thread `tid` (0: the calling thread). Not
// pthread_getschedparam: that keeps what a thread was created with or last
// set itself, and misses a grant of the service's.
struct ThreadScheduling {
    bool realtime = false;  // FIFO or round-robin
    bool passedOn = false;  // ... and threads it starts inherit it (a grant of the service's is not passed on)
};
ThreadScheduling SchedulingOf(long tid = 0);

// Asks the service to run thread `tid` (a kernel thread id of this process)
// with round-robin real-time scheduling at `priority`, lowered to the most
// the service allows. The service only serves a process whose real-time CPU
// time is limited (RLIMIT_RTTIME), so this sets that limit to the service's
// maximum (200 ms by default) when it is higher: a real-time thread that
// computes that long without sleeping is stopped by the kernel.
// False, with `why` set, when there is no system bus or service, or the
// service says no. Blocks for one round trip to the service.
bool RequestRealtimeThread(long tid, int priority, std::string* why);

}  // namespace synth
