// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/note_pitch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace synth::pitch {

namespace {

// Measures many notes from a single rendering: the notes are laid end to end as timed messages,
// rendered offline, and the settled stretch of each is cut out by its index and given to the
// fundamental estimator. Both public functions go through Measure and differ in whether the
// program is set once or before each note. The position in the notes list ties a note's messages
// to its samples, so the two loops must agree on it.
std::uint32_t ProgramChange(int program) {
    return 0xC1u | (static_cast<std::uint32_t>(program) << 8);
}
// Status in the low byte, then key, then velocity: key 52 (0x34) gives 0x007F3491.
std::uint32_t NoteOn(int key) { return 0x007F0091u | (static_cast<std::uint32_t>(key) << 8); }
std::uint32_t NoteOff(int key) { return 0x00000081u | (static_cast<std::uint32_t>(key) << 8); }
constexpr std::uint32_t kAllSoundOff = 0x000078B1u;  // controller 120 on channel 1

std::vector<NotePitch> Measure(const std::vector<int>& programs, bool changeEachNote,
                               int firstKey, int lastKey, const synth::SynthConfig& config,
                               std::string* error) {
    std::vector<synth::TimedShortMessage> messages;
    std::vector<std::pair<int, int>> notes;  // program, key
    if (!changeEachNote)
        messages.push_back({0.0, ProgramChange(programs.front())});
    for (int key = firstKey; key <= lastKey; ++key) {
        const double at = kNoteSeconds * static_cast<double>(notes.size());
        // The count of notes so far is this note's index, giving both its start and its program:
        // with programs 24, 25, 26 and first key 28, key 31 has index 3, so it starts at 3 s on
        // program 24.
        const int program = changeEachNote ? programs[notes.size() % programs.size()]
                                           : programs.front();
        if (changeEachNote)
            messages.push_back({at, ProgramChange(program)});
        messages.push_back({at, NoteOn(key)});
        // Sorted by time, stable: these end the note before the next starts.
        messages.push_back({at + kNoteSeconds, NoteOff(key)});
        // Cuts the release, which would otherwise ring on into the next note.
        messages.push_back({at + kNoteSeconds, kAllSoundOff});
        notes.emplace_back(program, key);
    }
    const int rate = static_cast<int>(config.sampleRate);
    const std::vector<float> sound = synth::RenderMessagesOffline(
        messages, kNoteSeconds * static_cast<double>(notes.size()), rate, config, error);
    if (sound.empty())
        return {};
    std::vector<NotePitch> result;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        NotePitch n;
        n.program = notes[i].first;
        n.key = notes[i].second;
        const double start = kNoteSeconds * static_cast<double>(i);
        // At 48000 Hz the note with index 2 is measured over samples 122400 to 141600, 0.4 s that
        // touch neither its attack nor its neighbours.
        const auto from = static_cast<std::size_t>(std::lround((start + kSettledFrom) * rate));
        const auto to = std::min(sound.size(),
                                 static_cast<std::size_t>(std::lround((start + kSettledTo) * rate)));
        for (std::size_t s = from; s < to; ++s)
            n.peak = std::max(n.peak, std::fabs(sound[s]));
        // Equal temperament from the configuration's A4.
        const double expected = tuning::NoteHz(n.key, config.referencePitch);
        n.estimate = EstimateFundamental(sound.data() + from, to - from, rate, expected);
        // NaN keeps a failed measurement distinct from a true deviation of 0; the note still gets
        // its entry, so results stay in key order.
        n.cents = n.estimate.ok ? Cents(n.estimate.hz, expected) : NAN;
        result.push_back(std::move(n));
    }
    return result;
}

}  // namespace

std::vector<NotePitch> MeasureProgram(int program, int firstKey, int lastKey,
                                      const synth::SynthConfig& config, std::string* error) {
    return Measure({program}, false, firstKey, lastKey, config, error);
}

std::vector<NotePitch> MeasureAlternating(const std::vector<int>& programs, int firstKey,
                                          int lastKey, const synth::SynthConfig& config,
                                          std::string* error) {
    // Measure takes the index modulo the number of programs, so an empty list must stop here.
    if (programs.empty())
        return {};
    return Measure(programs, true, firstKey, lastKey, config, error);
}

}  // namespace synth::pitch
