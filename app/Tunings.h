// SPDX-License-Identifier: GPL-3.0-or-later
// The window's table of the 36 named guitar tunings (tuning/catalogue.h),
// one MIDI note per string.
#pragma once

#include "runtime/vb.h"
#include "tuning/catalogue.h"

#include <array>
#include <string>

using NoteNumber = vb::Integer;

struct TuningRecord {
    std::string Name;                 // shown in the tuning list (UTF-8)
    std::array<NoteNumber, 6> Notes;  // index 0 is the first (thinnest) string
};

// Entries 1..36; entry k is shown at list position k - 1. Index 0 is unused.
class TuningTable {
public:
    static constexpr int Count = tuning::kTuningCount;

    TuningRecord& operator()(int entry);
    const TuningRecord& operator()(int entry) const;

    // Empties every entry: no name, all notes 0.
    void ClearTunings();
    // Fills the table from the catalogue, in catalogue order.
    void BuildTunings();

private:
    std::array<TuningRecord, Count> entries_{};
};
