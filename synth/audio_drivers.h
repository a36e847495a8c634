// SPDX-License-Identifier: GPL-3.0-or-later
// Audio outputs for a synthesizer instance: our PulseAudio output and
// FluidSynth's own drivers.
#pragma once

#include "synth/pulse_output.h"
#include "synth/synth_instance.h"
#include "synth/synth_port.h"

#include <memory>
#include <string>

namespace synth {

// Measuring tools may watch every period an audio output renders: the
// observer is called on the audio thread with the period's buffers (after
// the synthesizer wrote them; `channels` buffers of `frames` samples). Null,
// the default, watches nothing.
using RenderObserver = void (*)(float* const* buffers, int channels, int frames);
void SetRenderObserver(RenderObserver observer);

// When PulseAudio is the first driver to try, connects to its server for
// `instance` ahead of the first output, as OpenDriver would; a failure is
// left for OpenDriver to meet and report.
void ConnectAudioServer(const SynthConfig& config, Instance& instance);

// Opens an audio output for `instance` with the named driver, using the
// buffering of `config`. Null on failure, with the reason in `reason`.
// "pulseaudio" is our own output (pulse_output.h); the others are
// FluidSynth's drivers. Either renders through a callback that counts the
// frames it pulls (instance.framesRendered), so a dead output can be told
// from a quiet one.
// `deviceRate` receives the rate the driver reported it runs at when that
// differs from the synthesizer's (ALSA only; 0 otherwise). A JACK server's
// rate is applied to the synthesizer by FluidSynth itself, and recorded in
// instance.renderRate. The buffering is config.realtimeBuffering when the
// audio threads get real-time scheduling, else config.normalBuffering.
std::unique_ptr<AudioOutput> OpenDriver(const SynthConfig& config, const std::string& driver,
                                        Instance& instance, std::string* reason, double* deviceRate);

}  // namespace synth
