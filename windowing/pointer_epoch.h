// SPDX-License-Identifier: GPL-3.0-or-later
// When the widget under the cursor may have changed, and the hover checks'
// look at the cursor kept until then: the checks ask twenty times a second
// and would otherwise ask the display server each time.
#pragma once

#include "windowing/gdi.h"

namespace windowing {

// Counts the events after which the cursor may be over something else than
// before: it moved over one of our windows, crossed into or out of one, or a
// window appeared, went, moved, changed size or place in the stacking order.
// While the cursor is elsewhere and nothing of ours changes, the count stands
// still: the display server reports a crossing into our windows even when
// the cursor stands still and another window moves away. GUI thread only.
unsigned long long PointerEpoch();

// The hover checks' look at the cursor (GetCursorPos, WindowFromPoint):
// where it is and which window is under it, each a round trip to the display
// server. From the display server, the look is kept until an event says the
// cursor may be over something else (PointerEpoch): while the cursor rests,
// or moves outside our windows, the checks need not ask at all. From other
// sources (tests steer the cursor without events), one look serves the
// checks of the same pass of the event loop, taken within a couple of
// milliseconds: the buttons' timers, started together, tick together. A
// check that raises MouseEnters or MouseLeaves forgets the look first
// (ForgetCursorLook), as the container's handler may change what is where.
// GUI thread only.
void LookAtCursor(POINTAPI* position, HWND* window);
void ForgetCursorLook();

}  // namespace windowing
