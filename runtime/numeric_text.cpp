// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/numeric_text.h"

#include <charconv>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace runtime {

namespace {
// Reads and writes decimal numbers as text, independently of the process locale. IsNumeric judges
// the whole text strictly, while Val takes whatever number stands at the front: "1 2" is not
// numeric, yet Val gives 12. Both accept a full stop as well as the given separator, which is the
// one SingleToText writes.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool IsNumeric(const std::string& text, char decimalSeparator) {
    std::size_t i = 0, end = text.size();
    while (i < end && IsBlank(text[i])) ++i;
    while (end > i && IsBlank(text[end - 1])) --end;
    if (i == end) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    int digits = 0;
    bool point = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            ++digits;
        } else if ((c == '.' || c == decimalSeparator) && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A lone sign or point fails here, while "5." and ".5" pass.
    if (digits == 0) return false;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
        int expDigits = 0;
        while (i < end && IsDigit(text[i])) { ++i; ++expDigits; }
        if (expDigits == 0) return false;
    }
    // Leftover characters, such as a second point or an inner blank, make the text non-numeric.
    return i == end;
}

double Val(const std::string& text, char decimalSeparator) {
    // Collect the number's characters, skipping blanks, then let strtod read it.
    std::string number;
    std::size_t i = 0;
    auto skipBlanks = [&] { while (i < text.size() && IsBlank(text[i])) ++i; };
    skipBlanks();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    // Either kind of point is collected as a full stop, and a second one ends the number, so
    // "1.2.3" reads as 1.2.
    bool point = false, digits = false;
    for (;; ++i) {
        skipBlanks();
        if (i >= text.size()) break;
        const char c = text[i];
        if (IsDigit(c)) { number += c; digits = true; }
        else if ((c == '.' || c == decimalSeparator) && !point) { number += '.'; point = true; }
        else break;
    }
    if (!digits) return 0.0;
    skipBlanks();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        // The mark is always rewritten as "e", because strtod does not know "d" as an exponent:
        // "1d3" gives 1000.
        std::string exponent = "e";
        std::size_t j = i + 1;
        while (j < text.size() && IsBlank(text[j])) ++j;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        bool expDigits = false;
        for (;; ++j) {
            while (j < text.size() && IsBlank(text[j])) ++j;
            if (j >= text.size() || !IsDigit(text[j])) break;
            exponent += text[j];
            expDigits = true;
        }
        // An exponent mark without digits is dropped, so "1e" reads as 1, although IsNumeric
        // refuses it.
        if (expDigits) number += exponent;
    }
    // Read in the "C" locale whatever the process locale says, so the full
    // stop is always the decimal point; out of range gives an infinity or 0.
#ifdef _WIN32
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    return _strtod_l(number.c_str(), nullptr, cLocale);
#else
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(number.c_str(), nullptr, cLocale);
#endif
}

std::string SingleToText(float value, char decimalSeparator) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating null, so the end pointer sets the length.
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == '.') c = decimalSeparator;
    return text;
}

}  // namespace runtime
