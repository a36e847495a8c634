// SPDX-License-Identifier: GPL-3.0-or-later
// A main window wired to a recording MIDI port, a fake clock and a settings
// folder of its own.
#pragma once

#include "app/frmMain.h"
#include "support/recording_midi_port.h"
#include "runtime/settings_store.h"
#include "support/fake_time.h"
#include "support/message_boxes.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        NewConfigFolder();
        winmm::ResetMidiDevices();
        winmm::SetMidiMapperPort(mapper);
    }
    void TearDown() override {
        window.reset();
        winmm::ResetMidiDevices();
        winmm::SetMidiMapperPort(nullptr);
    }

    frmMain& Start() {
        window = std::make_unique<frmMain>(runtime::UserSettings(), clock, pump);
        window->Show();
        return *window;
    }

    // A fresh, empty configuration folder for the settings store.
    void NewConfigFolder() {
        configDir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(configDir->isValid());
        runtime::SetUserSettingsFolder(ConfigPath().toStdString());
    }
    QString ConfigPath() const { return configDir->path(); }
    QString SettingsFile() const { return ConfigPath() + "/Strumlight/Strumlight.ini"; }

    void WriteSettingsFile(const QByteArray& bytes) {
        QDir().mkpath(ConfigPath() + "/Strumlight");
        QFile file(SettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Note numbers of the note-ons received, in order.
    std::vector<int> NotesPlayed() const {
        std::vector<int> notes;
        for (auto word : mapper->Words())
            if ((word & 0xF0) == 0x90) notes.push_back(static_cast<int>((word >> 8) & 0x7F));
        return notes;
    }

    std::unique_ptr<QTemporaryDir> configDir;
    FakeClock clock;
    FakePump pump{clock};
    std::shared_ptr<testing_support::RecordingMidiPort> mapper = std::make_shared<testing_support::RecordingMidiPort>("MIDI Mapper");
    MessageBoxAnswerer boxes;
    std::unique_ptr<frmMain> window;
};

}  // namespace testing_support
