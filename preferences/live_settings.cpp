// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/live_settings.h"

#include "runtime/settings_store.h"

namespace preferences {

// Keeps a reference to `store` for later saves, so the store must outlive this object.
LiveSettings::LiveSettings(runtime::SettingsStore& store, QObject* parent) : QObject(parent), store_(store) {
    Loaded loaded = LoadPreferences(store);
    current_ = std::move(loaded.preferences);
    refused_ = std::move(loaded.refused);
    try {
        input_ = store.GetSetting(kApp, kSection, kInputKey, std::string());
    } catch (...) {
        input_.clear();  // unreadable: the default input
    }
    // A name is one line without blanks around it.
    if (input_.find_first_of("\r\n") != std::string::npos)
        input_.clear();
    while (!input_.empty() && (input_.back() == ' ' || input_.back() == '\t'))
        input_.pop_back();
    while (!input_.empty() && (input_.front() == ' ' || input_.front() == '\t'))
        input_.erase(0, 1);
}

// The store goes first: if it throws, input_ keeps its old value and no signal is sent. An
// unchanged name is still written, but not announced.
void LiveSettings::SetInput(const std::string& source) {
    store_.SaveSetting(kApp, kSection, kInputKey, source);
    store_.Flush();
    if (source == input_)
        return;
    input_ = source;
    emit Changed(What::Input);
}

std::array<int, tuning::kStrings> LiveSettings::Strings() const {
    // With no tuning chosen (-1) the empty braces give an array of zeros, and the catalogue is not
    // indexed.
    if (tuning_ < 0 || tuning_ >= tuning::kTuningCount)
        return {};
    return tuning::Tunings()[tuning_].notes;
}

std::string LiveSettings::SoundName() const {
    return sound_ >= 0 && sound_ < tuning::kSoundCount ? tuning::Sounds()[sound_].name : "";
}

std::string LiveSettings::TuningName() const {
    return tuning_ >= 0 && tuning_ < tuning::kTuningCount ? tuning::Tunings()[tuning_].name : "";
}

namespace {
// Not owned: whoever sets it must set it back to null before the object goes.
LiveSettings* ofProgram = nullptr;
}

LiveSettings* LiveSettings::OfProgram() { return ofProgram; }
void LiveSettings::SetOfProgram(LiveSettings* live) { ofProgram = live; }

void LiveSettings::SetPreferences(const Preferences& chosen) {
    SavePreferences(store_, chosen);
    if (chosen == current_)
        return;
    // Assigned before the signal, so a receiver that calls Current() already reads the new values.
    current_ = chosen;
    emit Changed(What::Preferences);
}

// Changes only the running state; nothing is stored. A position past the list, such as kSoundCount
// itself, becomes -1 before the comparison, so two bad positions in a row send at most one signal.
void LiveSettings::SetSound(int position) {
    if (position < -1 || position >= tuning::kSoundCount)
        position = -1;
    if (position == sound_)
        return;
    sound_ = position;
    emit Changed(What::Sound);
}

void LiveSettings::SetTuning(int position) {
    if (position < -1 || position >= tuning::kTuningCount)
        position = -1;
    if (position == tuning_)
        return;
    tuning_ = position;
    emit Changed(What::Tuning);
}

}  // namespace preferences
