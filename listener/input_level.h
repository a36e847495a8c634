// SPDX-License-Identifier: GPL-3.0-or-later
// How loud the input is, block by block: what tells a dead or muted input
// (every sample zero) from a quiet room (the noise floor) and from a
// string played.
#pragma once

#include <cstddef>

namespace listener {

// The loudest sample's magnitude in dB of full scale (1.0 = 0 dBFS); minus
// infinity when every sample is zero or there are none.
double PeakDb(const float* samples, std::size_t count);

}  // namespace listener
