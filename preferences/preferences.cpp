// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/preferences.h"

#include "runtime/settings_store.h"

#include <cctype>

namespace preferences {

namespace {

// The cast matters: std::isspace is undefined for a negative char, which a byte above 127 can be.
// Text of blanks alone ends with begin == end and gives an empty string.
std::string Trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one decimal after a full stop, as tenths; no range.
std::optional<long long> Tenths(const std::string& text) {
    // "415.3" is traced as whole = 415, then tenths = 4150, then 4150 + 3 = 4153. "440" stops
    // after the first loop with 4400.
    std::size_t i = 0;
    long long whole = 0;
    while (i < text.size() && IsDigit(text[i])) {
        // Tested before the next digit is added, so whole can reach 1000009 at most, however long
        // the text is.
        if (whole > 100000)
            return std::nullopt;  // far out of range; keeps the sum small
        whole = whole * 10 + (text[i] - '0');
        ++i;
    }
    if (i == 0)
        return std::nullopt;
    long long tenths = whole * 10;
    if (i < text.size()) {
        // The length is compared before text[i + 1] is read, so the index stays inside the text.
        // "440." and "432.25" both fail on the length.
        if (text[i] != '.' || i + 2 != text.size() || !IsDigit(text[i + 1]))
            return std::nullopt;
        tenths += text[i + 1] - '0';
    }
    return tenths;
}

}  // namespace

std::optional<int> ParseReferencePitch(const std::string& text) {
    const auto tenths = Tenths(Trimmed(text));
    if (!tenths || *tenths < kMinReferenceTenths || *tenths > kMaxReferenceTenths)
        return std::nullopt;
    return static_cast<int>(*tenths);
}

// 4153 gives "415" and ".3"; 4400 leaves no remainder and gives "440". Expects a value of zero or
// more, since a negative remainder would bring its own sign.
std::string FormatReferencePitch(int tenths) {
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text;
}

// Goes through the same steps as ParseReferencePitch, but keeps the failures apart. The two must
// stay in step: the dialog takes an empty result here to mean that the parse will succeed.
std::string ReferencePitchProblem(const std::string& text) {
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return "Enter the pitch of A4 in hertz.";
    const auto tenths = Tenths(trimmed);
    if (!tenths)
        return "Enter a number such as 440 or 415.3, with a full stop and at most one decimal.";
    if (*tenths < kMinReferenceTenths || *tenths > kMaxReferenceTenths)
        return "The pitch of A4 must lie between 415 and 466 Hz.";
    return {};
}

// Compares the whole trimmed text, so "01" and "true" are refused rather than read as numbers or
// words.
std::optional<bool> ParseRepeat(const std::string& text) {
    const std::string trimmed = Trimmed(text);
    if (trimmed == "0")
        return false;
    if (trimmed == "1")
        return true;
    return std::nullopt;
}

// Starts from the default values and overwrites a field only when its key was read and accepted,
// so one bad key does not affect the others.
Loaded LoadPreferences(runtime::SettingsStore& store) {
    Loaded loaded;
    auto read = [&store](const char* key) -> std::optional<std::string> {
        // A key never written reads as this text, which no value can equal.
        static const std::string kMissing(1, '\0');
        try {
            std::string text = store.GetSetting(kApp, kSection, key, kMissing);
            if (text == kMissing)
                return std::nullopt;
            return text;
        } catch (...) {
            // A store that throws looks the same as a missing key: the default stays and the key
            // is not listed as refused.
            return std::nullopt;
        }
    };
    // Builds a list for display, such as "ReferencePitch, Repeat".
    auto refuse = [&loaded](const char* key) {
        if (!loaded.refused.empty())
            loaded.refused += ", ";
        loaded.refused += key;
    };
    if (const auto text = read(kReferencePitchKey)) {
        if (const auto tenths = ParseReferencePitch(*text))
            loaded.preferences.referenceTenths = *tenths;
        else
            refuse(kReferencePitchKey);
    }
    // Only the blanks around the path are cut. No check is made here, so this key cannot end up in
    // `refused`.
    if (const auto text = read(kSoundFontKey))
        loaded.preferences.soundFont = Trimmed(*text);
    if (const auto text = read(kRepeatKey)) {
        if (const auto repeat = ParseRepeat(*text))
            loaded.preferences.repeat = *repeat;
        else
            refuse(kRepeatKey);
    }
    return loaded;
}

// Exceptions pass through to the caller, and LiveSettings::SetPreferences relies on that to leave
// its current values alone. Flush comes last so that it covers all three keys.
void SavePreferences(runtime::SettingsStore& store, const Preferences& preferences) {
    store.SaveSetting(kApp, kSection, kReferencePitchKey, FormatReferencePitch(preferences.referenceTenths));
    store.SaveSetting(kApp, kSection, kSoundFontKey, preferences.soundFont);
    store.SaveSetting(kApp, kSection, kRepeatKey, preferences.repeat ? "1" : "0");
    store.Flush();
}

}  // namespace preferences
