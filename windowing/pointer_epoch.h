// When the widget under the cursor may have changed, for the hover checks,
// which ask twenty times a second and would otherwise ask the display server
// each time.
#pragma once

namespace platform {

// Counts the events after which the cursor may be over something else than
// before: it moved over one of our windows, crossed into or out of one, or a
// window appeared, went, moved, changed size or place in the stacking order.
// While the cursor is elsewhere and nothing of ours changes, the count stands
// still: the display server reports a crossing into our windows even when
// the cursor stands still and another window moves away. GUI thread only.
unsigned long long PointerEpoch();

}  // namespace platform
