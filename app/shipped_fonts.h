// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the window is laid out in Verdana and its banner text in MS Sans
// Serif. A system without Verdana (wine, a stripped-down Windows) would draw
// them in whatever face it falls back to; there the DejaVu Sans faces in the
// program's `fonts` folder stand in for both, the faces Linux's fontconfig
// draws them in. A system that has Verdana keeps its own faces untouched.
// (Linux needs none of this: the call is made on Windows only.)
#pragma once

namespace app::startup {

// Call once the application object exists, before any window is built.
// True when the shipped faces stand in; false when the system's own are
// used (or no shipped face could be loaded).
bool UseShippedFontsWhereMissing();

}  // namespace app::startup
