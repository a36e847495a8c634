// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX names for reading numbers in the "C" locale, on Windows's own
// locale calls, for the tests' reference models.
#pragma once

#ifdef _WIN32
#include <clocale>
#include <cstdlib>

using locale_t = _locale_t;
#ifndef LC_ALL_MASK
#define LC_ALL_MASK LC_ALL
#endif
inline locale_t newlocale(int category, const char* name, locale_t) { return _create_locale(category, name); }
inline double strtod_l(const char* text, char** end, locale_t locale) { return _strtod_l(text, end, locale); }
// mingw's C library has no _strtof_l; the test programs never leave the
// "C" locale on Windows (Qt does not set the process locale there).
inline float strtof_l(const char* text, char** end, locale_t) { return std::strtof(text, end); }
#endif
