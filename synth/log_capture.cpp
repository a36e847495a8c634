// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/log_capture.h"

#include <fluidsynth.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace synth {

namespace {

// Routes library messages to the innermost capture living on the current thread. The handlers are
// installed once for the whole process and read this thread-local pointer, so threads do not see
// each other's messages and no lock is needed. Each capture saves the previous pointer and puts it
// back when destroyed, so captures nest but must end on their own thread, in reverse order of
// creation.
thread_local LogCapture* t_capture = nullptr;

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void FluidLog(int level, const char* message, void* /*data*/) {
    if (t_capture != nullptr && message != nullptr)
        t_capture->Add(level, false, message);
}

// ALSA's handler type: (file, line, function, err, fmt, ...).
void AlsaLog(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
             const char* fmt, ...) {
    if (t_capture == nullptr || fmt == nullptr)
        return;
    // Longer messages are cut to 511 characters; vsnprintf always ends the text with a null.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    t_capture->Add(FLUID_ERR, true, text);
}

void JackLog(const char* message) {
    if (t_capture != nullptr && message != nullptr)
        t_capture->Add(FLUID_ERR, true, message);
}

// FluidSynth prints to stderr unless told otherwise, and so do the ALSA and
// JACK libraries it loads: a failed probe would otherwise spill a dozen lines.
void InstallLogHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, FluidLog, nullptr);
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetAlsaHandler = int (*)(AlsaHandler);
        // Looked up among the libraries already in the process, so nothing here links against ALSA
        // or JACK; an absent function is skipped.
        if (void* set = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
            reinterpret_cast<SetAlsaHandler>(set)(AlsaLog);
        using JackHandler = void (*)(const char*);
        using SetJackHandler = void (*)(JackHandler);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (void* set = dlsym(RTLD_DEFAULT, name))
                reinterpret_cast<SetJackHandler>(set)(JackLog);
    });
}

}  // namespace

LogCapture::LogCapture() : outer_(t_capture) {
    InstallLogHandlers();
    t_capture = this;
}

LogCapture::~LogCapture() { t_capture = outer_; }

void LogCapture::Add(int level, bool fromLibrary, std::string text) {
    // Only the first 200 messages are kept, which bounds the memory a chatty library can take.
    if (messages_.size() < 200)
        messages_.push_back({level, fromLibrary, OneLine(std::move(text))});
}

// Later messages overwrite earlier ones, so the last of each kind wins. Lower levels are more
// severe, so warnings and below from FluidSynth are passed over. With "no driver" from FluidSynth
// and "device busy" from a library the result is "no driver (device busy)"; with neither it is
// empty.
std::string LogCapture::Reason() const {
    std::string fluid, library;
    for (const auto& m : messages_) {
        if (m.text.empty())
            continue;
        if (m.fromLibrary)
            library = m.text;
        else if (m.level <= FLUID_ERR)
            fluid = m.text;
    }
    if (fluid.empty())
        return library;
    return library.empty() ? fluid : fluid + " (" + library + ")";
}

}  // namespace synth
