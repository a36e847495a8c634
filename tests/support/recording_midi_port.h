// SPDX-License-Identifier: GPL-3.0-or-later
// A MIDI port that sounds nothing and keeps every short message it is given,
// with the moment it arrived. Tests and measurements register it in place of
// a real device.
#pragma once

#include "winmm/midi_out.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class RecordingMidiPort final : public winmm::MidiPort {
public:
    struct Message {
        std::uint32_t word;
        std::chrono::steady_clock::time_point at;
    };

    explicit RecordingMidiPort(std::string name = "Recording Port") : name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    std::uint32_t Open() override {
        ++opens;
        if (openResult == winmm::MMSYSERR_NOERROR) isOpen = true;
        return openResult;
    }
    void ShortMessage(std::uint32_t word) override {
        messages.push_back({word, std::chrono::steady_clock::now()});
    }
    std::uint32_t Close() override {
        ++closes;
        if (onClose) onClose();
        if (closeResult == winmm::MMSYSERR_NOERROR) isOpen = false;
        return closeResult;
    }

    std::vector<std::uint32_t> Words() const {
        std::vector<std::uint32_t> words;
        for (const auto& m : messages) words.push_back(m.word);
        return words;
    }

    std::uint32_t openResult = winmm::MMSYSERR_NOERROR;   // what the next Open answers
    std::uint32_t closeResult = winmm::MMSYSERR_NOERROR;  // what the next Close answers
    std::vector<Message> messages;
    int opens = 0;
    int closes = 0;
    bool isOpen = false;
    std::function<void()> onClose;  // runs as each Close begins

private:
    std::string name_;
};

}  // namespace testing_support
