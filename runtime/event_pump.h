// SPDX-License-Identifier: GPL-3.0-or-later
// The window thread's event pump, as the note hold uses it.
#pragma once

namespace runtime {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Processes every pending window event, then returns.
    virtual void DoEvents() = 0;
    // Sleeps until a window event arrives or `timeoutMs` have passed,
    // processing the events that woke it.
    virtual void WaitForEvents(int timeoutMs) = 0;
};

// The pump of the Qt application on the calling (window) thread.
EventPump& QtEventPump();

}  // namespace runtime
