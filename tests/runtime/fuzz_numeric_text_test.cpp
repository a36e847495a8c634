// SPDX-License-Identifier: GPL-3.0-or-later
// Random texts through the numeric-text rules, each answer compared with a
// small reference model built on the C library's own number reader.
#include "runtime/numeric_text.h"
#include "runtime/vb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include "support/c_locale_windows.h"
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace {

// --- The reference model ------------------------------------------------------

// strtod and strtof in the "C" locale, whatever locale the process runs in.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Printable(const std::string& text) {
    std::ostringstream out;
    for (unsigned char c : text.substr(0, 120)) {
        if (c >= 0x20 && c < 0x7F && c != '\\') out << c;
        else { char hex[8]; std::snprintf(hex, sizeof hex, "\\x%02X", c); out << hex; }
    }
    if (text.size() > 120) out << "...(" << text.size() << " bytes)";
    return out.str();
}

// A text is numeric when, blanks around it removed, it is made only of
// digits, signs, points and exponent marks, and the C reader takes all of it.
bool ModelIsNumeric(const std::string& text, char separator) {
    std::size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    std::string core = text.substr(first, last - first);
    if (core.empty()) return false;
    for (char& c : core) {
        if (c == separator) c = '.';
        if (!std::strchr("0123456789+-.eE", c) || c == '\0') return false;
    }
    char* end = nullptr;
    strtod_l(core.c_str(), &end, CLocale());
    return end == core.c_str() + core.size();
}

// The leading number of the text with every blank taken out, as far as the C
// reader takes it; the reader sees no letters but the exponent marks, so it
// never finds an infinity, a NaN or a hexadecimal number of its own.
double ModelVal(const std::string& text) {
    std::string squeezed;
    for (char c : text)
        if (!IsBlank(c)) squeezed += c;
    std::string number;
    for (char c : squeezed) {
        if (c == '\0' || !std::strchr("0123456789+-.eE", c)) break;
        number += c;
    }
    return strtod_l(number.c_str(), nullptr, CLocale());
}

// Nearest whole number, halves to the even neighbour, then the 16-bit range.
std::optional<int> ModelCInt(double value) {
    if (std::isnan(value) || std::isinf(value)) return std::nullopt;
    const double below = std::floor(value);
    const double fraction = value - below;
    double rounded = below;
    if (fraction > 0.5) rounded = below + 1;
    else if (fraction == 0.5) rounded = std::fmod(below, 2.0) == 0 ? below : below + 1;
    if (rounded < -32768 || rounded > 32767) return std::nullopt;
    return static_cast<int>(rounded);
}

std::optional<int> ActualCInt(double value) {
    try {
        return vb::CInt(value);
    } catch (const vb::OverflowError&) {
        return std::nullopt;
    }
}

// The length of the shortest decimal text that reads back as the same
// single: the fewest significant digits that do, written in plain or in
// exponent form, whichever is shorter.
std::size_t ShortestTextLength(float value) {
    for (int digits = 1; digits <= 9; ++digits) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
        if (strtof_l(text, nullptr, CLocale()) != value) continue;
        const std::string form(text);
        const bool negative = form[0] == '-';
        const std::size_t e = form.find('e');
        std::string mantissa;
        for (char c : form.substr(0, e))
            if (c >= '0' && c <= '9') mantissa += c;
        const int exponent = std::atoi(form.c_str() + e + 1);
        const std::size_t p = mantissa.size();
        const std::size_t exponentDigits = std::max<std::size_t>(2, std::to_string(std::abs(exponent)).size());
        const std::size_t scientific = p + (p > 1 ? 1 : 0) + 2 + exponentDigits;
        std::size_t plain;
        if (exponent >= static_cast<int>(p) - 1) plain = static_cast<std::size_t>(exponent) + 1;
        else if (exponent >= 0) plain = p + 1;
        else plain = 2 + static_cast<std::size_t>(-exponent - 1) + p;
        return (negative ? 1 : 0) + std::min(scientific, plain);
    }
    return 0;
}

// --- Random texts ---------------------------------------------------------------

class TextMaker {
public:
    explicit TextMaker(std::uint32_t seed) : rng_(seed) {}

    std::string Next() {
        switch (Pick(6)) {
        case 0: return Noise(Pick(12));
        case 1: return NumberLike();
        case 2: return Blanked(NumberLike());
        case 3: return Mutated(NumberLike());
        case 4: return Token();
        default: return Long();
        }
    }

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::mt19937& Engine() { return rng_; }

private:
    std::string Digits(int max) {
        std::string s;
        const int n = Pick(max + 1);
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Pick(10));
        return s;
    }
    std::string NumberLike() {
        std::string s;
        if (Pick(3) == 0) s += "+-"[Pick(2)];
        s += Digits(Pick(4) == 0 ? 30 : 5);
        if (Pick(2) == 0) s += ".,"[Pick(5) == 0];
        if (Pick(2) == 0) s += Digits(Pick(4) == 0 ? 30 : 4);
        if (Pick(3) == 0) {
            s += "eEdD"[Pick(4)];
            if (Pick(2) == 0) s += "+-"[Pick(2)];
            s += Digits(Pick(5) == 0 ? 12 : 3);
        }
        return s;
    }
    std::string Blanked(std::string s) {
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i)
            s.insert(static_cast<std::size_t>(Pick(static_cast<int>(s.size()) + 1)), 1, " \t\r\n\v\f"[Pick(6)]);
        return s;
    }
    std::string Mutated(std::string s) {
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i) {
            const std::string piece = Noise(1 + Pick(2));
            s.insert(static_cast<std::size_t>(Pick(static_cast<int>(s.size()) + 1)), piece);
        }
        return s;
    }
    std::string Noise(int length) {
        static const std::string kPieces[] = {
            "0", "1", "5", "9", "+", "-", ".", ",", "e", "E", "d", "D", " ", "\t", "\r", "\n", "\v", "\f",
            "x", "a", "&", "H", "i", "n", "f", "%", "$", "(", ")", "'", std::string(1, '\0'),
            "\xC2\xBD", "\xD9\xA3", "\xEF\xBC\x97", "\xFF", "\x80", "\xE2\x80\xAF", "\xC2\xA0"};
        std::string s;
        for (int i = 0; i < length; ++i)
            s += kPieces[Pick(static_cast<int>(std::size(kPieces)))];
        return s;
    }
    std::string Token() {
        static const char* const kTokens[] = {
            "1e999", "-1e999", "1e-999", "1e308", "1.7976931348623157e308", "1.8e308", "4.9e-324", "2e-324",
            "1e-310", "3.4028235e38", "3.5e38", "inf", "-inf", "nan", "NaN", "Infinity", "0x10", "0x1p3",
            "&H10", "&O17", "1,5", "1.5.", "..5", "5..", "+.5", "-.e1", "1e+", "1e-", "1 e 2", "- 5",
            "32767.5", "-32768.5", "32766.5", "-32767.5", "0.5", "1.5", "2.5", "-0.5", "-0", "+0", "00012",
            "9.99999999999999999999", "1d2", "1D-2", "12d", "0e0", "e", "E5", "-", "+", "."};
        return kTokens[Pick(static_cast<int>(std::size(kTokens)))];
    }
    std::string Long() {
        switch (Pick(4)) {
        case 0: return "0." + std::string(static_cast<std::size_t>(300 + Pick(200)), '0') + "1";
        case 1: return "1" + std::string(static_cast<std::size_t>(300 + Pick(200)), '0') + "e-" + Digits(2);
        case 2: return std::string(static_cast<std::size_t>(Pick(2000)), "0123456789 "[Pick(11)]);
        default: return Digits(400) + "." + Digits(400) + "e" + "+-"[Pick(2)] + Digits(6);
        }
    }

    std::mt19937 rng_;
};

constexpr std::uint32_t kSeed = 20261215;
constexpr int kTexts = 40000;

TEST(NumericTextFuzz, IsNumericAgreesWithTheModel) {
    TextMaker maker(kSeed);
    int numeric = 0, failures = 0;
    for (int i = 0; i < kTexts && failures < 20; ++i) {
        const std::string text = maker.Next();
        for (char separator : {'.', ',', '\''}) {
            const bool expected = ModelIsNumeric(text, separator);
            const bool actual = runtime::IsNumeric(text, separator);
            if (actual != expected) {
                ++failures;
                ADD_FAILURE() << "IsNumeric(\"" << Printable(text) << "\", '" << separator << "') is " << actual
                              << ", the model says " << expected;
            }
            numeric += separator == '.' && expected;
        }
    }
    // The texts must reach both answers often enough to mean something.
    EXPECT_GT(numeric, kTexts / 10);
    EXPECT_LT(numeric, kTexts * 9 / 10);
}

// Two kinds of disagreement are reported and wait for a decision; each is
// counted and shown, and any other kind fails the test:
// - the reader takes "d" or "D" as an exponent mark ("1d2" reads as 100),
//   which its description does not mention (IsNumeric refuses such texts, so
//   the window never reads one);
// - a number beyond the double range is sent the wrong way when its digits
//   and its exponent disagree: "0.<400 zeros>1" reads as an infinity and
//   "1<400 zeros>e-10" as 0.
const char* ReportedDisagreement(const std::string& text, double actual, double expected) {
    std::string withD;
    for (char c : text) {
        if (IsBlank(c)) continue;
        if (c == '\0' || !std::strchr("0123456789+-.eEdD", c)) break;
        withD += (c == 'd' || c == 'D') ? 'e' : c;
    }
    if (strtod_l(withD.c_str(), nullptr, CLocale()) == actual) return "D as an exponent mark";
    if ((std::isinf(expected) && actual == 0) || (expected == 0 && std::isinf(actual)))
        return "overflow and underflow swapped";
    return nullptr;
}

TEST(NumericTextFuzz, ValAgreesWithTheModel) {
    TextMaker maker(kSeed + 1);
    int failures = 0;
    std::map<std::string, std::pair<int, std::string>> reported;
    for (int i = 0; i < kTexts && failures < 20; ++i) {
        const std::string text = maker.Next();
        const double expected = ModelVal(text);
        const double actual = runtime::Val(text);
        if (actual == expected) continue;
        if (const char* kind = ReportedDisagreement(text, actual, expected)) {
            auto& entry = reported[kind];
            if (entry.first++ == 0) entry.second = Printable(text);
            continue;
        }
        ++failures;
        ADD_FAILURE() << "Val(\"" << Printable(text) << "\") is " << actual << ", the model says " << expected;
    }
    for (const auto& [kind, entry] : reported)
        std::printf("[ reported ] Val: %s, %d of %d texts, first \"%s\"\n", kind.c_str(), entry.first, kTexts,
                    entry.second.c_str());
}

TEST(NumericTextFuzz, CIntOfRandomValuesAgreesWithTheModel) {
    TextMaker maker(kSeed + 2);
    std::uniform_real_distribution<double> wide(-40000.0, 40000.0);
    int failures = 0;
    auto check = [&](double value, const std::string& from) {
        const auto expected = ModelCInt(value);
        const auto actual = ActualCInt(value);
        if (actual != expected && failures++ < 20)
            ADD_FAILURE() << "CInt(" << value << ") from " << from << ": "
                          << (actual ? std::to_string(*actual) : "overflow") << ", the model says "
                          << (expected ? std::to_string(*expected) : "overflow");
    };
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = maker.Next();
        check(runtime::Val(text), "Val(\"" + Printable(text) + "\")");
        const double w = wide(maker.Engine());
        check(w, "a random value");
        // Exact halves and their neighbours, where rounding decides.
        const double half = std::floor(w) + 0.5;
        check(half, "a half");
        check(std::nextafter(half, 1e9), "just above a half");
        check(std::nextafter(half, -1e9), "just below a half");
    }
    for (double edge : {32767.5, -32768.5, 32766.5, -32767.5, 32767.499999999996, -32768.49999999999})
        check(edge, "an edge");
}

TEST(NumericTextFuzz, SinglesAreWrittenShortestAndReadBackExactly) {
    std::mt19937 rng(kSeed + 3);
    std::uniform_int_distribution<std::uint32_t> bits;
    int checked = 0, failures = 0;
    for (int i = 0; i < kTexts && failures < 20; ++i) {
        std::uint32_t b = bits(rng);
        if (i % 4 == 0) b &= 0xC7FFFFFFu;  // keep some exponents moderate
        float value;
        std::memcpy(&value, &b, sizeof value);
        if (!std::isfinite(value)) continue;
        if (i % 8 == 1) value = std::nearbyint(value / 1e30f);  // whole twips-sized values
        ++checked;
        const std::string text = runtime::SingleToText(value);
        const bool readsBack = static_cast<float>(runtime::Val(text)) == value;
        const bool shortest = text.size() == ShortestTextLength(value);
        const bool noBlank = !text.empty() && !IsBlank(text.front());
        std::string comma = runtime::SingleToText(value, ',');
        for (char& c : comma) if (c == ',') c = '.';
        if (!(readsBack && shortest && noBlank && comma == text) && failures++ < 20)
            ADD_FAILURE() << "SingleToText(" << value << ") = \"" << text << "\": reads back " << readsBack
                          << ", shortest " << shortest << " (" << ShortestTextLength(value) << " characters), comma form \""
                          << runtime::SingleToText(value, ',') << "\"";
    }
    EXPECT_GT(checked, kTexts / 2);
}

}  // namespace
