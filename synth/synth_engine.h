// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces of the embedded synthesizer shared by the live port and the offline
// renderer, one file each:
//   synth_messages.h       decoding short messages and applying them
//   channel_state.h        what the channels have been told
//   synth_instance.h       the one synthesizer set-up, and delivering to it
//   log_capture.h          keeping the libraries' diagnostics off the terminal
//   realtime_scheduling.h  real-time scheduling for the audio threads
//   audio_drivers.h        the audio outputs
// The soundfont search (soundfont_search.cpp) and offline rendering
// (offline_render.cpp) are declared in synth_port.h.
#pragma once

#include "synth/audio_drivers.h"
#include "synth/channel_state.h"
#include "synth/log_capture.h"
#include "synth/realtime_scheduling.h"
#include "synth/synth_instance.h"
#include "synth/synth_messages.h"
