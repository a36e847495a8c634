// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/synth_port.h"

#include "synth/channel_state.h"
#include "synth/synth_instance.h"
#include "synth/synth_messages.h"

#include <algorithm>
#include <cmath>

namespace synth {

// Plays MIDI messages through a synthesizer built from a configuration and collects the sound in
// memory, as fast as it can be computed. RenderMessagesOffline alternates between rendering up to
// a message's time and delivering it; RenderNotesOffline is a two-message case of it, and
// SoundfontProblem drives an instance directly to test a file. Standard exceptions are caught and
// become an empty result or a returned text.
std::vector<float> RenderMessagesOffline(const std::vector<TimedShortMessage>& messages,
                                         double seconds, int sampleRate,
                                         const SynthConfig& config, std::string* error) {
    try {
        // Written as a negation so that NaN is refused too; the one-hour limit bounds the buffers.
        if (sampleRate <= 0 || !(seconds >= 0) || seconds > 3600) {
            if (error != nullptr)
                *error = "bad rendering length or rate";
            return {};
        }
        auto instance = synth::CreateInstance(config, sampleRate, error);
        if (!instance)
            return {};
        const auto total = static_cast<long>(std::lround(seconds * sampleRate));
        std::vector<float> left(static_cast<std::size_t>(total)), right(left.size());
        std::vector<TimedShortMessage> ordered(messages);
        // Messages with equal times keep the caller's order, which a program change and a note-on
        // both at 0.0 rely on.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
        synth::ChannelState channels;
        long done = 0;
        // Appends samples from `done` up to `end` to both channels. When `end` is not past `done`
        // nothing is rendered, so messages falling on the same sample are delivered back to back.
        auto renderTo = [&](long end) {
            if (end > done)
                fluid_synth_write_float(instance->synth, static_cast<int>(end - done),
                                        left.data(), static_cast<int>(done), 1, right.data(),
                                        static_cast<int>(done), 1);
            done = std::max(done, end);
        };
        for (const auto& m : ordered) {
            // A message at 0.5 s and 44100 Hz takes effect after 22050 samples. Negative times
            // count as 0, and times past the end as the end, where they are no longer heard.
            renderTo(std::clamp(std::lround(m.seconds * sampleRate), 0L, total));
            synth::Deliver(*instance, channels, synth::Decode(m.word));
        }
        renderTo(total);
        // Mixes to mono in place; halving the sum keeps the mix no louder than the louder channel.
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = 0.5f * (left[i] + right[i]);
        return left;
    } catch (const std::exception& e) {
        if (error != nullptr)
            *error = e.what();
        return {};
    }
}

// An empty result means the soundfont is usable; otherwise the text says why not. One sounding
// guitar preset is enough.
std::string SoundfontProblem(const std::string& path) {
    try {
        SynthConfig config = DefaultSynthConfig();
        config.soundfonts = {path};
        config.audioDrivers.clear();
        config.tuning = SynthConfig::Tuning::Plain;
        config.programsAtStart.clear();
        for (int program = 24; program <= 30; ++program)
            config.programsAtStart.push_back(program);
        constexpr int kRate = 22050;
        std::string error;
        auto instance = synth::CreateInstance(config, kRate, &error);
        // The instance may hold a soundfont other than the one asked for, which counts as a
        // failure to load this one.
        if (!instance || instance->soundfont != path)
            return "FluidSynth cannot load it";
        fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(instance->synth, instance->soundfontId);
        synth::ChannelState channels;
        // A twentieth of a second, 1102 samples, is rendered for each preset.
        std::vector<float> left(kRate / 20), right(left.size());
        int guitars = 0;
        for (int program = 24; program <= 30; ++program) {
            // Asks the soundfont itself, so that absent presets are neither played nor counted as
            // guitars.
            if (sfont == nullptr || fluid_sfont_get_preset(sfont, 0, program) == nullptr)
                continue;
            ++guitars;
            const auto p = static_cast<std::uint32_t>(program);
            synth::Deliver(*instance, channels, synth::Decode(0xC1u | (p << 8)));
            synth::Deliver(*instance, channels, synth::Decode(0x91u | (52u << 8) | (127u << 16)));
            fluid_synth_write_float(instance->synth, static_cast<int>(left.size()), left.data(), 0, 1, right.data(),
                                    0, 1);
            synth::Deliver(*instance, channels, synth::Decode(0x81u | (52u << 8)));
            // Silences the release so that the next preset is judged by its own sound alone.
            fluid_synth_all_sounds_off(instance->synth, -1);
            // NaN and infinite samples do not count as sound, nor does anything at or below 0.0001
            // of full scale.
            for (std::size_t i = 0; i < left.size(); ++i)
                if (std::isfinite(left[i]) && std::abs(left[i]) > 1e-4f)
                    return {};
        }
        if (guitars == 0)
            return "it has no guitar presets";
        return "none of its guitar notes sounds (its samples are damaged)";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::vector<float> RenderNotesOffline(int program, int note, double seconds, int sampleRate,
                                      const SynthConfig& config, std::string* error) {
    // The values are shifted into a packed word, where a larger one would spill: note 256 would
    // change the velocity byte.
    if (program < 0 || program > 127 || note < 0 || note > 127) {
        if (error != nullptr)
            *error = "program or note out of range";
        return {};
    }
    const auto p = static_cast<std::uint32_t>(program), n = static_cast<std::uint32_t>(note);
    // No note-off is sent, so the note is held for the whole rendering. Note 52 packs to 0x7F3491.
    return RenderMessagesOffline({{0.0, 0xC1u | (p << 8)}, {0.0, 0x91u | (n << 8) | (127u << 16)}},
                                 seconds, sampleRate, config, error);
}

}  // namespace synth
