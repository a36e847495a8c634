// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Tunings.h"

#include "tuning/catalogue.h"

#include <stdexcept>


TuningRecord& TuningTable::operator()(int entry) {
    // Entries count from 1: entry 1 is entries_[0], and entry 0 throws.
    if (entry < 1 || entry > Count)
        throw std::out_of_range("Subscript out of range");
    return entries_[entry - 1];
}

const TuningRecord& TuningTable::operator()(int entry) const {
    // Shares the range check above. That lookup must not write to the table, as it runs here on a
    // const one.
    return const_cast<TuningTable&>(*this)(entry);
}

void TuningTable::ClearTunings() {
    for (auto& record : entries_) {
        record.Notes.fill(0);
        record.Name.clear();
    }
}

void TuningTable::BuildTunings() {
    ClearTunings();
    for (int entry = 1; entry <= Count; ++entry) {
        // The catalogue counts from 0 and the table from 1, hence the shift.
        const tuning::Tuning& row = tuning::Tunings()[entry - 1];
        auto& record = (*this)(entry);
        for (int i = 0; i < 6; ++i)
            record.Notes[i] = row.notes[i];
        record.Name = row.name;
    }
}
