// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build has no capture yet, and so no sources to list.
#include "listener/audio_sources.h"

namespace listener {

SourceList ListAudioSources(const std::string& /*server*/, int /*timeoutMs*/) {
    SourceList list;
    list.why = "listening is not available in this build for Windows";
    return list;
}

}  // namespace listener
