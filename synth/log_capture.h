// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the libraries' own diagnostics off the terminal.
#pragma once

#include <string>
#include <vector>

namespace synth {

// While one of these lives, messages from FluidSynth, ALSA and JACK raised on
// this thread are kept here instead of printed. Outside any capture they are
// dropped: the port reports failures itself, in one line.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Message {
        int level;  // FLUID_PANIC .. FLUID_DBG; library messages count as FLUID_ERR
        bool fromLibrary;
        std::string text;
    };
    const std::vector<Message>& Messages() const { return messages_; }
    void Add(int level, bool fromLibrary, std::string text);
    // The most telling error: FluidSynth's last error, with the audio
    // library's last complaint in parentheses when there was one.
    std::string Reason() const;

private:
    std::vector<Message> messages_;
    LogCapture* outer_;
};

}  // namespace synth
