// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings store: text values addressed by application,
// section and key.
#pragma once

#include <string>

namespace runtime {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or `fallback` when the key was never written or the
    // store cannot be read.
    virtual std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                                   const std::string& fallback) = 0;
    // Queues a value; Flush makes every queued value durable at once.
    virtual void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                             const std::string& value) = 0;
    // Replaces the stored file atomically: a crash leaves the old file or the
    // new one. Throws std::runtime_error when it cannot be written.
    virtual void Flush() = 0;
};

// The user's own store: one small text file per application under the
// desktop's configuration folder (on Linux $XDG_CONFIG_HOME/<app>/<app>.ini).
SettingsStore& UserSettings();

// Largest settings file read; anything larger is not ours: it reads as
// empty and is never written over (a save is then reported as failed).
constexpr long long kMaxSettingsFileBytes = 1024 * 1024;

}  // namespace runtime

namespace runtime {
// Points the user store at another folder (tests use a temporary one).
void SetUserSettingsFolder(const std::string& folder);
}  // namespace runtime
