#include "app/Tunings.h"

#include <stdexcept>

namespace {

struct Row {
    const char* name;
    NoteNumber notes[6];  // first (thinnest) to sixth (thickest) string
};

// Held exactly as catalogued, shared and unusual rows included: "Bass
// Standard" ends on 35, and "Double Dropped-D" equals "Dropped-D".
const Row kCatalogue[TuningTable::Count] = {
    {"Standard Tuning", {64, 59, 55, 50, 45, 40}},
    {"Bass Standard", {47, 43, 38, 33, 28, 35}},
    {"Dropped-D", {64, 59, 55, 50, 45, 38}},
    {"Double Dropped-D", {64, 59, 55, 50, 45, 38}},
    {"Down \u00BD Step", {63, 58, 54, 49, 44, 39}},
    {"Down 1 (Whole) Step", {62, 57, 53, 48, 43, 38}},
    {"Down 1\u00BD Steps", {61, 56, 52, 47, 42, 37}},
    {"Down 2 Steps", {60, 55, 51, 46, 41, 36}},
    {"Open D", {62, 57, 54, 50, 45, 38}},
    {"Open G", {62, 59, 55, 50, 43, 38}},
    {"Open C (Type 1)", {64, 60, 55, 48, 43, 36}},
    {"Open C (Type 2)", {64, 60, 55, 52, 43, 36}},
    {"Open E", {64, 59, 56, 52, 47, 40}},
    {"Open A", {64, 61, 57, 52, 49, 45}},
    {"Cross-Note", {62, 57, 53, 50, 45, 38}},
    {"D Modal (Type 1)", {62, 57, 54, 50, 45, 38}},
    {"D Modal (Type 2)", {64, 59, 55, 50, 43, 38}},
    {"D Modal (Type 3)", {64, 59, 55, 50, 43, 36}},
    {"D Modal (Type 4)", {62, 57, 55, 50, 45, 38}},
    {"Fourths", {65, 60, 55, 50, 45, 40}},
    {"Lute (Type 1)", {64, 59, 54, 50, 45, 40}},
    {"Lute (Type 2)", {64, 57, 54, 50, 45, 40}},
    {"Big City", {69, 57, 54, 50, 45, 38}},
    {"D Wahine", {62, 59, 54, 50, 45, 38}},
    {"D Minor", {62, 57, 53, 50, 45, 38}},
    {"D Modal (Type 5)", {62, 57, 50, 50, 45, 38}},
    {"G6", {64, 59, 55, 50, 43, 38}},
    {"G Minor", {62, 58, 55, 50, 43, 38}},
    {"C6 (Type 1)", {64, 59, 55, 48, 43, 36}},
    {"Bron-Y-Aur", {64, 60, 55, 48, 45, 36}},
    {"Parvardigar", {62, 60, 55, 48, 43, 36}},
    {"Vantrell Modal", {64, 59, 52, 52, 47, 40}},
    {"New Standard", {67, 64, 57, 50, 43, 36}},
    {"Low C", {62, 57, 55, 50, 43, 36}},
    {"G Modal", {62, 60, 55, 50, 43, 38}},
    {"A Minor", {64, 60, 57, 52, 48, 45}},
};

}  // namespace

TuningRecord& TuningTable::operator()(int entry) {
    if (entry < 1 || entry > Count)
        throw std::out_of_range("Subscript out of range");
    return entries_[entry - 1];
}

const TuningRecord& TuningTable::operator()(int entry) const {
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
        const Row& row = kCatalogue[entry - 1];
        auto& record = (*this)(entry);
        for (int i = 0; i < 6; ++i)
            record.Notes[i] = row.notes[i];
        record.Name = row.name;
    }
}
