// SPDX-License-Identifier: GPL-3.0-or-later
// The settings the tuner runs on while it runs, in one place: the user's
// preferences (reference pitch, soundfont, repeat) and the sound and tuning
// the window shows. Everything that needs one of them (the window, the
// string player, the meter, the command-line tuner, the synthesizer's
// wiring) reads it here when it needs it, and hears of a change through
// Changed; nobody keeps a copy of its own.
//
// Beside the three preferences of the dialog, [Preferences] keeps the
// meter's input:
//   Input  the name of the audio server's source the meter listens to;
//          empty (the default): the server's default input
#pragma once

#include "preferences/preferences.h"
#include "tuning/catalogue.h"

#include <QObject>

#include <array>

namespace runtime {
class SettingsStore;
}

namespace preferences {

constexpr const char* kInputKey = "Input";

class LiveSettings : public QObject {
    Q_OBJECT
public:
    enum class What { Preferences, Sound, Tuning, Input };

    // Reads [Preferences] from `store`; sound and tuning start at the
    // catalogue's defaults until the window says which it shows.
    explicit LiveSettings(runtime::SettingsStore& store, QObject* parent = nullptr);

    const Preferences& Current() const { return current_; }
    double ReferencePitchHz() const { return current_.ReferencePitchHz(); }
    // Keys of [Preferences] whose stored text was refused at start.
    const std::string& Refused() const { return refused_; }

    // The source the meter listens to; empty: the default input.
    const std::string& Input() const { return input_; }
    // Stores it (the store's Flush) and tells it. Throws what the store
    // throws; nothing changes then.
    void SetInput(const std::string& source);

    // List positions in the catalogue (tuning/catalogue.h); -1 for none.
    int Sound() const { return sound_; }
    int Tuning() const { return tuning_; }
    // The six keys of the tuning, first (thinnest) string first; all 0 for
    // no tuning.
    std::array<int, tuning::kStrings> Strings() const;
    // Display names; empty for none.
    std::string SoundName() const;
    std::string TuningName() const;

    // Stores the preferences (the store's Flush) and applies them. Throws
    // what the store throws; nothing changes then.
    void SetPreferences(const Preferences& chosen);
    void SetSound(int position);
    void SetTuning(int position);

    // The live settings of the program's own run (its user's store), made
    // by its start-up; null where none was made (a test's window makes its
    // own from the store it is given).
    static LiveSettings* OfProgram();
    static void SetOfProgram(LiveSettings* live);

signals:
    void Changed(preferences::LiveSettings::What what);

private:
    runtime::SettingsStore& store_;
    Preferences current_;
    std::string refused_;
    std::string input_;
    int sound_ = tuning::kDefaultSound;
    int tuning_ = tuning::kDefaultTuning;
};

}  // namespace preferences
