// SPDX-License-Identifier: GPL-3.0-or-later
// Note names and cents, as the listener speaks of them: the tuner's own
// (tuning/temperament.h). The reference pitch (the frequency of A4) is a
// parameter; 440 Hz unless the user chose another.
#pragma once

#include "tuning/temperament.h"

namespace listener {

constexpr double kDefaultReferenceHz = tuning::kStandardReferenceHz;

using tuning::CentsBetween;
using tuning::Nearest;
using tuning::NearestNote;
using tuning::NoteHz;
using tuning::NoteName;

}  // namespace listener
