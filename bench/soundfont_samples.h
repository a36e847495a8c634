// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded samples behind some presets of a SoundFont file (SF2, or SF3
// with Ogg Vorbis samples), read at run time: the raw recordings a preset
// plays, at their own sample rates, without the synthesizer in between.
// For measuring the pitch detector on real instrument recordings.
#pragma once

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

struct SoundfontSample {
    std::string name;
    int preset = 0;        // the first preset (bank 0) found using it
    int rate = 0;
    int rootKey = 60;      // the instrument's overriding root key, else the sample's own
    int pitchCorrection = 0;  // cents, from the sample header
    std::vector<float> samples;  // start..end, full scale = 1
    std::size_t loopStart = 0, loopEnd = 0;  // in `samples`; equal when it plays once
};

namespace soundfont_detail {

inline std::uint32_t U32(const char* p) {
    return static_cast<std::uint8_t>(p[0]) | static_cast<std::uint8_t>(p[1]) << 8 |
           static_cast<std::uint8_t>(p[2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[3])) << 24;
}
inline std::uint16_t U16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) | static_cast<std::uint8_t>(p[1]) << 8);
}

struct Chunks {
    std::map<std::string, std::pair<std::size_t, std::size_t>> at;  // id -> offset, size
};

inline bool IsId(const char* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e)
            return false;
    return true;
}

// Whether a whole chunk starts at `at` and ends by `to`.
inline bool Fits(const std::string& file, std::size_t at, std::size_t to) {
    return at + 8 <= to && IsId(file.data() + at) && at + 8 + U32(file.data() + at + 4) <= to;
}

// The chunks of a RIFF list's body, descending into LIST chunks.
inline void Walk(const std::string& file, std::size_t from, std::size_t to, Chunks& chunks) {
    while (from + 8 <= to) {
        const std::string id = file.substr(from, 4);
        const std::size_t size = U32(file.data() + from + 4);
        const std::size_t body = from + 8;
        if (body + size > file.size())
            return;
        if (id == "LIST" && size >= 4)
            Walk(file, body + 4, body + size, chunks);
        else
            chunks.at[id] = {body, size};
        // Chunks of odd size are padded to an even one, but some writers
        // leave the pad byte out: take the next chunk where its id is.
        from = body + size;
        if ((size & 1) && !(from + 8 <= to && IsId(file.data() + from) && !Fits(file, from + 1, to)))
            ++from;
    }
}

struct Memory {
    const char* data;
    std::size_t size, at;
};

inline std::size_t Read(void* to, std::size_t size, std::size_t count, void* source) {
    auto* m = static_cast<Memory*>(source);
    const std::size_t n = std::min(size * count, m->size - m->at);
    std::memcpy(to, m->data + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}

inline int Seek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(source);
    const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long long>(m->at)
                                                                        : static_cast<long long>(m->size);
    const long long to = base + offset;
    if (to < 0 || to > static_cast<long long>(m->size))
        return -1;
    m->at = static_cast<std::size_t>(to);
    return 0;
}

inline long Tell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->at); }

inline std::vector<float> DecodeVorbis(const char* data, std::size_t size) {
    std::vector<float> out;
    Memory memory{data, size, 0};
    OggVorbis_File vf;
    ov_callbacks callbacks{Read, Seek, nullptr, Tell};
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0)
        return out;
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n <= 0)
            break;
        out.insert(out.end(), pcm[0], pcm[0] + n);
    }
    ov_clear(&vf);
    return out;
}

}  // namespace soundfont_detail

// The mono samples (left ones of stereo pairs included) the presets
// firstPreset..lastPreset of bank 0 play; empty with `why` set on failure.
inline std::vector<SoundfontSample> ReadSoundfontSamples(const std::string& path, int firstPreset, int lastPreset,
                                                        std::string* why = nullptr) {
    using namespace soundfont_detail;
    std::vector<SoundfontSample> result;
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "sfbk") != 0) {
        if (why)
            *why = path + ": not a SoundFont file";
        return result;
    }
    Chunks chunks;
    Walk(file, 12, file.size(), chunks);
    for (const char* id : {"smpl", "phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"})
        if (!chunks.at.count(id)) {
            if (why)
                *why = path + ": no " + id + " chunk";
            return result;
        }
    auto chunk = [&](const char* id, std::size_t record) {
        const auto [offset, size] = chunks.at[id];
        return std::pair<const char*, std::size_t>(file.data() + offset, size / record);
    };
    const auto [phdr, presets] = chunk("phdr", 38);
    const auto [pbag, pbags] = chunk("pbag", 4);
    const auto [pgen, pgens] = chunk("pgen", 4);
    const auto [inst, insts] = chunk("inst", 22);
    const auto [ibag, ibags] = chunk("ibag", 4);
    const auto [igen, igens] = chunk("igen", 4);
    const auto [shdr, headers] = chunk("shdr", 46);
    const char* smpl = file.data() + chunks.at["smpl"].first;
    const std::size_t smplSize = chunks.at["smpl"].second;
    constexpr int kInstrument = 41, kSampleId = 53, kSampleModes = 54, kRootKey = 58;

    std::set<int> seen;
    for (std::size_t p = 0; p + 1 < presets; ++p) {
        const char* h = phdr + 38 * p;
        const int number = U16(h + 20), bank = U16(h + 22);
        if (bank != 0 || number < firstPreset || number > lastPreset)
            continue;
        for (std::size_t b = U16(h + 24); b < U16(h + 38 + 24) && b + 1 < pbags; ++b)
            for (std::size_t g = U16(pbag + 4 * b); g < U16(pbag + 4 * (b + 1)) && g < pgens; ++g) {
                if (U16(pgen + 4 * g) != kInstrument)
                    continue;
                const std::size_t i = U16(pgen + 4 * g + 2);
                if (i + 1 >= insts)
                    continue;
                // A zone loops its sample only when its sampleModes (or the
                // instrument's global zone's) says so; otherwise the
                // synthesizer plays the sample once, loop points or not.
                int globalModes = 0;
                const std::size_t firstZone = U16(inst + 22 * i + 20);
                for (std::size_t ib = firstZone; ib < U16(inst + 22 * (i + 1) + 20) && ib + 1 < ibags; ++ib) {
                    int sampleId = -1, rootKey = -1, modes = -1;
                    for (std::size_t ig = U16(ibag + 4 * ib); ig < U16(ibag + 4 * (ib + 1)) && ig < igens; ++ig) {
                        const int op = U16(igen + 4 * ig), amount = U16(igen + 4 * ig + 2);
                        if (op == kSampleId)
                            sampleId = amount;
                        else if (op == kRootKey)
                            rootKey = amount;
                        else if (op == kSampleModes)
                            modes = amount;
                    }
                    if (sampleId < 0 && ib == firstZone && modes >= 0)
                        globalModes = modes;
                    const bool loops = ((modes >= 0 ? modes : globalModes) & 1) != 0;
                    if (sampleId < 0 || static_cast<std::size_t>(sampleId) + 1 >= headers || !seen.insert(sampleId).second)
                        continue;
                    const char* s = shdr + 46 * sampleId;
                    const std::uint32_t start = U32(s + 20), end = U32(s + 24), loopStart = U32(s + 28),
                                        loopEnd = U32(s + 32), rate = U32(s + 36);
                    const int type = U16(s + 44);
                    if ((type & 0x8000) || (type & 4))  // ROM, or the right half of a stereo pair
                        continue;
                    SoundfontSample sample;
                    sample.name.assign(s, strnlen(s, 20));
                    sample.preset = number;
                    sample.rate = static_cast<int>(rate);
                    sample.rootKey = rootKey >= 0 && rootKey <= 127 ? rootKey : static_cast<std::uint8_t>(s[40]);
                    sample.pitchCorrection = static_cast<signed char>(s[41]);
                    if (type & 0x10) {
                        // Ogg Vorbis: start and end are byte offsets, the
                        // loop counts decoded samples from the start.
                        if (end > smplSize || start >= end)
                            continue;
                        sample.samples = DecodeVorbis(smpl + start, end - start);
                        sample.loopStart = loopStart;
                        sample.loopEnd = loopEnd;
                    } else {
                        if (2 * static_cast<std::size_t>(end) > smplSize || start >= end)
                            continue;
                        for (std::uint32_t k = start; k < end; ++k)
                            sample.samples.push_back(static_cast<std::int16_t>(U16(smpl + 2 * k)) / 32768.0f);
                        sample.loopStart = loopStart >= start ? loopStart - start : 0;
                        sample.loopEnd = loopEnd >= start ? loopEnd - start : 0;
                    }
                    if (sample.samples.empty())
                        continue;
                    if (!loops || sample.loopEnd > sample.samples.size() || sample.loopStart + 32 > sample.loopEnd)
                        sample.loopStart = sample.loopEnd = 0;
                    result.push_back(std::move(sample));
                }
            }
    }
    if (result.empty() && why)
        *why = path + ": no samples for presets " + std::to_string(firstPreset) + ".." + std::to_string(lastPreset);
    return result;
}

// The sample as it would sound held: from its start, the loop repeated
// until `seconds` (a sample without a loop just ends).
inline std::vector<float> Held(const SoundfontSample& s, double seconds) {
    const std::size_t want = static_cast<std::size_t>(seconds * s.rate);
    if (s.loopEnd <= s.loopStart)
        return s.samples;
    std::vector<float> out(s.samples.begin(), s.samples.begin() + static_cast<std::ptrdiff_t>(s.loopEnd));
    while (out.size() < want)
        out.insert(out.end(), s.samples.begin() + static_cast<std::ptrdiff_t>(s.loopStart),
                   s.samples.begin() + static_cast<std::ptrdiff_t>(s.loopEnd));
    return out;
}

}  // namespace bench
