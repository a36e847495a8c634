// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files for measuring recordings: PCM of 8 (unsigned), 16, 24 or 32 bits
// and IEEE float of 32 or 64 bits, one or two channels (mixed to mono).
// Anything else is refused with the reason.
//
// A file is read a block at a time (WavStream), so a recording of any length,
// or a device that never ends, takes the same little memory. A data chunk
// whose size was never written (a recorder killed mid-way leaves 0 or
// 0xFFFFFFFF) is read to the end of the file.
#pragma once

#include <cstdint>
#include <memory>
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
    std::vector<float> mono;  // the channels mixed (WavStream::Read), full scale = 1
};

// Reads a WAV file's headers, then its samples block by block.
class WavStream {
public:
    WavStream();
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    // Opens the file and reads up to its samples. False, with Why(), when it
    // cannot be opened or is not a WAV file this reads.
    bool Open(const std::string& path);
    // The same from the file's bytes.
    bool OpenBytes(std::string bytes);

    // Up to `frames` mono frames appended to `out` (cleared first); false at
    // the end of the samples, or on a read error (Why() then says so).
    // Two channels are mixed so that neither hides the other: their mean,
    // unless the channels cancel in it (a channel in anti-phase), where
    // the block takes the louder channel.
    bool Read(std::vector<float>& out, std::size_t frames);

    const std::string& Why() const { return why_; }
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    int BitsPerSample() const { return bits_; }
    bool IsFloat() const { return isFloat_; }

    class Source;

private:
    bool ReadHeaders();
    bool Refuse(std::string why);

    std::unique_ptr<Source> source_;
    std::string why_;
    int sampleRate_ = 0, channels_ = 0, bits_ = 0;
    bool isFloat_ = false;
    std::uint64_t dataLeft_ = 0;  // bytes of samples still to read (to the end of file when unknown)
    std::vector<unsigned char> block_;
};

// The whole file at once (for files known to be short: tests, benches).
WavAudio ReadWav(const std::string& path);
WavAudio ParseWav(const std::string& bytes);

// Writes mono 32-bit float samples (for benches and tests). False on failure.
bool WriteWavFloat(const std::string& path, const std::vector<float>& mono, int sampleRate);

}  // namespace listener
