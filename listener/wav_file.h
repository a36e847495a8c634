// WAV files for measuring recordings: PCM of 16, 24 or 32 bits and IEEE
// float of 32 or 64 bits, one or two channels (mixed to mono). Anything else
// is refused with the reason.
#pragma once

#include <string>
#include <vector>

namespace listener {

struct WavAudio {
    bool ok = false;
    std::string why;  // when not ok: the reason, one line
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    std::vector<float> mono;  // the mean of the channels, full scale = 1
};

WavAudio ReadWav(const std::string& path);
// The same from the file's bytes.
WavAudio ParseWav(const std::string& bytes);

// Writes mono 32-bit float samples (for benches and tests). False on failure.
bool WriteWavFloat(const std::string& path, const std::vector<float>& mono, int sampleRate);

}  // namespace listener
