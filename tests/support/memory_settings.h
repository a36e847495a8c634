// SPDX-License-Identifier: GPL-3.0-or-later
// A settings store in memory: values under "section/key", and the number of
// flushes asked for.
#pragma once

#include "runtime/settings_store.h"

#include <map>
#include <string>

namespace testing_support {

class MemorySettings final : public runtime::SettingsStore {
public:
    std::string GetSetting(const std::string&, const std::string& section, const std::string& key,
                           const std::string& fallback) override {
        const auto found = values.find(section + "/" + key);
        return found == values.end() ? fallback : found->second;
    }
    void SaveSetting(const std::string&, const std::string& section, const std::string& key,
                     const std::string& value) override {
        values[section + "/" + key] = value;
    }
    void Flush() override { ++flushes; }

    std::map<std::string, std::string> values;
    int flushes = 0;
};

}  // namespace testing_support
