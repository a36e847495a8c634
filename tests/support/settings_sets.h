// SPDX-License-Identifier: GPL-3.0-or-later
// Complete sets of the six settings, numbered: set k differs from every other
// set in every key but the state, and its tuning text is long, spans a line
// break and holds a backslash, so a torn or mixed file cannot pass for one.
#pragma once

#include "app/Instruments.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace testing_support {

using SettingsSet = std::array<std::pair<const char*, std::string>, 6>;

inline SettingsSet NumberedSettings(long k) {
    return {{{"Left", std::to_string(k)},
             {"Top", std::to_string(-k)},
             {"WS", std::to_string(k % 3)},
             {"Instrument", app::instruments::DisplayNames[static_cast<std::size_t>(k % app::instruments::Count)]},
             {"Tuning", "Set " + std::to_string(k) + "\nwith a second line \\ and " +
                            std::string(static_cast<std::size_t>(k % 1499), '~')},
             {"Dur", std::to_string(k % 10)}}};
}

// The number of the set that `read` (key -> value) holds, if it holds exactly
// one complete set.
template <class Read>
std::optional<long> WhichSettingsSet(Read read) {
    const std::string left = read("Left");
    if (left.empty() || left.size() > 18) return std::nullopt;
    long k = 0;
    for (char c : left) {
        if (c < '0' || c > '9') return std::nullopt;
        k = k * 10 + (c - '0');
    }
    for (const auto& [key, value] : NumberedSettings(k))
        if (read(key) != value) return std::nullopt;
    return k;
}

}  // namespace testing_support
