// SPDX-License-Identifier: GPL-3.0-or-later
// Screen measures in twips (1/1440 inch), the unit of window positions.
#pragma once

namespace runtime {

// Twips per pixel of the primary screen: 1440 / its logical dots per inch
// (15 at 96 dpi).
double TwipsPerPixel();

// The primary screen's size in twips.
double ScreenWidthTwips();
double ScreenHeightTwips();

}  // namespace runtime
