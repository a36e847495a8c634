// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/pitch_correction.h"
#include "tuning/temperament.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace synth {

bool IdentifySoundfont(const std::string& path, std::uintmax_t* size, std::uint64_t* hash) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    // FNV-1a over little-endian 64-bit words (the last one padded with
    // zeros), then the length: under 3 ms for a 6 MB soundfont. This runs
    // while the program starts, so the buffer is small: a megabyte of fresh
    // memory cost more in page faults (4 ms on a virtual machine) than the
    // hashing itself.
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::uintmax_t total = 0;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n == 0)
            break;
        total += n;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, &buffer[i], 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            h = (h ^ word) * kPrime;
        }
        if (i < n) {  // only the file's last read can end off a word
            std::uint64_t word = 0;
            for (std::size_t b = n; b-- > i;)
                word = (word << 8) | buffer[b];
            h = (h ^ word) * kPrime;
        }
        if (n < buffer.size())
            break;
    }
    if (std::ferror(file.get()))
        return false;
    *size = total;
    *hash = (h ^ static_cast<std::uint64_t>(total)) * kPrime;
    return true;
}

namespace {
const SoundfontPitchCorrection* FindUncached(const std::string& path, std::uintmax_t size) {
    bool hashed = false;
    std::uintmax_t readSize = 0;
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < kSoundfontPitchCorrectionCount; ++i) {
        const SoundfontPitchCorrection& c = kSoundfontPitchCorrections[i];
        if (c.size != size)
            continue;  // most files are told apart here, without reading them
        if (!hashed) {
            if (!IdentifySoundfont(path, &readSize, &hash))
                return nullptr;
            hashed = true;
        }
        if (readSize == c.size && hash == c.hash)
            return &c;
    }
    return nullptr;
}
}  // namespace

const SoundfontPitchCorrection* FindPitchCorrection(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return nullptr;
    // The change time and inode too: a file copied over it with the size
    // and date kept (cp -p) is another file.
    struct Known {
        std::uintmax_t size;
        long long modified, changed;
        unsigned long long inode;
        const SoundfontPitchCorrection* correction;
    };
    static std::mutex m;
    static auto* known = new std::map<std::string, Known>;  // lives until the process ends
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    const long long modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    const long long changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    const auto inode = static_cast<unsigned long long>(info.st_ino);
    {
        std::lock_guard<std::mutex> lock(m);
        const auto it = known->find(path);
        if (it != known->end() && it->second.size == size && it->second.modified == modified &&
            it->second.changed == changed && it->second.inode == inode)
            return it->second.correction;
    }
    if (!S_ISREG(info.st_mode))
        return nullptr;  // a pipe or a device is never hashed
    const SoundfontPitchCorrection* found = FindUncached(path, size);
    std::lock_guard<std::mutex> lock(m);
    (*known)[path] = Known{size, modified, changed, inode, found};
    return found;
}

std::map<int, std::uint32_t> ShippedSampleRates(const SoundfontPitchCorrection& correction) {
    std::map<int, std::uint32_t> rates;
    if (correction.ratedPrograms == nullptr)
        return rates;
    for (std::size_t i = 0; i < correction.rateCount; ++i)
        rates[correction.rates[i].sample] = correction.rates[i].rate;
    return rates;
}

double ReferenceOffsetCents(double referenceHz) {
    if (!(referenceHz > 0) || !std::isfinite(referenceHz))
        return 0;
    return tuning::CentsBetween(referenceHz, tuning::kStandardReferenceHz);
}

namespace {
// A key's pitch in the table: FluidSynth drops the fraction of a cent from
// the whole pitch, so the table holds whole cents, rounded here (dropping
// the fraction would make a reference below 440 up to a cent flat).
double TablePitch(int key, double cents) {
    return std::nearbyint(100.0 * key + cents);
}
}  // namespace

int InstallPitchCorrection(fluid_synth_t* synth, const SoundfontPitchCorrection& correction, double referenceHz,
                           bool rated) {
    const double offset = ReferenceOffsetCents(referenceHz);
    const ProgramPitchCorrection* programs =
        rated && correction.ratedPrograms != nullptr ? correction.ratedPrograms : correction.programs;
    int made = 0;
    for (std::size_t p = 0; p < correction.programCount; ++p) {
        const ProgramPitchCorrection& program = programs[p];
        if (program.program < 0 || program.program > 127)
            continue;
        double cents[128];
        for (int key = 0; key < 128; ++key)
            cents[key] = offset;
        for (int i = 0; i < program.keyCount; ++i) {
            const int key = program.firstKey + i;
            if (key >= 0 && key < 128)
                cents[key] += program.cents[i];
        }
        double pitch[128];
        for (int key = 0; key < 128; ++key)
            pitch[key] = TablePitch(key, cents[key]);
        char name[32];
        std::snprintf(name, sizeof name, "pitch correction %d", program.program);
        if (fluid_synth_activate_key_tuning(synth, kTuningBank, program.program, name, pitch, 0) ==
            FLUID_OK)
            ++made;
    }
    return made;
}

void InstallEqualTemperament(fluid_synth_t* synth, double referenceHz) {
    const double offset = ReferenceOffsetCents(referenceHz);
    double pitch[128];
    for (int key = 0; key < 128; ++key)
        pitch[key] = TablePitch(key, offset);
    for (int program = 0; program < 128; ++program)
        fluid_synth_activate_key_tuning(synth, kTuningBank, program, "equal temperament", pitch, 0);
}

void FollowProgramTuning(fluid_synth_t* synth, int channel) {
    int soundfont = 0, bank = 0, program = 0;
    const bool tuned =
        fluid_synth_get_program(synth, channel, &soundfont, &bank, &program) == FLUID_OK &&
        bank == 0 && program >= 0 && program < 128 &&
        fluid_synth_tuning_dump(synth, kTuningBank, program, nullptr, 0, nullptr) == FLUID_OK;
    if (tuned)
        fluid_synth_activate_tuning(synth, channel, kTuningBank, program, 0);
    else
        fluid_synth_deactivate_tuning(synth, channel, 0);
}

}  // namespace synth
