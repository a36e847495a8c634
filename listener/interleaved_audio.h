// SPDX-License-Identifier: GPL-3.0-or-later
// A sound card's interleaved frames as the pitch detector takes them: mono
// 32-bit float at the rate it was made for. Used by the Windows capture,
// which receives the audio engine's own format (its channels, its rate);
// the audio server does this for the Linux capture.
#pragma once

#include <cstddef>
#include <vector>

namespace listener {

enum class SampleEncoding {
    Float32,  // IEEE float, -1..1
    Int16,
    Int24,  // packed, three bytes
    Int32,  // also 24 valid bits in a 32-bit container
};

int BytesPerSample(SampleEncoding encoding);

// Appends `frames` frames of `channels` interleaved little-endian samples
// to `out` as mono: the mean of the channels, as the WAV reader mixes a
// stereo file. Where the channels cancel in their mean (anti-phase, the
// mean holding less than a quarter of the loudest channel's energy over the
// block) the block is the loudest channel alone.
void MixToMono(const unsigned char* data, std::size_t frames, int channels, SampleEncoding encoding,
               std::vector<float>& out);

// Changes a stream's sample rate by linear interpolation between its
// samples, block by block with no seam between blocks. A pitch keeps its
// frequency exactly; what the interpolation adds lies far below a string's
// partials. Equal rates pass the samples through unchanged.
class RateConverter {
public:
    RateConverter(double fromHz, double toHz);
    // Appends the converted samples of `count` more input samples to `out`.
    void Push(const float* samples, std::size_t count, std::vector<float>& out);

private:
    double step_;         // input samples per output sample
    double position_ = 0;  // of the next output sample, from the current block's first input sample
    float last_ = 0;      // the previous block's last sample (position -1)
};

}  // namespace listener
