// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how far every guitar note of a soundfont is from equal
// temperament (A4 = 440 Hz) and writes the per-key corrections the program
// ships (synth/pitch_correction_table.cpp).
//
//   calibrate_pitch [--soundfont PATH]... [--write FILE]
//
// Without --soundfont: the soundfont the program would load. For each one it
// prints, per guitar program, the worst note with FluidSynth's own pitch
// arithmetic, through equal-tempered key tables (what the corrections are
// measured against), with the corrections compiled into this build, and as
// expected with the corrections just measured. --write FILE writes the table with the
// measured soundfonts; soundfonts in the compiled-in table that were not
// measured this time are carried over unchanged. Rebuild afterwards, and run
// the pitch test (strumlight_tests --gtest_filter='Pitch*').
#include "synth/calibration.h"
#include "synth/pitch_correction.h"
#include "synth/synth_port.h"
#include "synth/note_pitch.h"
#include "support/soundfont.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using synth::FindPitchCorrection;
using synth::IdentifySoundfont;
using synth::kSoundfontPitchCorrectionCount;
using synth::kSoundfontPitchCorrections;
using synth::SoundfontPitchCorrection;

namespace {

struct Measured {
    std::string path;
    std::uintmax_t size = 0;
    std::uint64_t hash = 0;
    std::map<int, std::vector<int>> cents;  // program -> correction per key
    // With each sample's fraction of a cent taken by its rate
    // (synth/calibration.h): the rates and the corrections measured with them.
    std::map<int, std::uint32_t> rates;
    std::map<int, std::vector<int>> ratedCents;
};

struct Worst {
    int key = 0;
    double cents = 0;
    void Take(int k, double c) {
        if (std::isnan(c) || std::fabs(c) > std::fabs(cents)) {
            key = k;
            cents = c;
        }
    }
};

std::string Identifier(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

bool Calibrate(const std::string& path, Measured* out) {
    out->path = path;
    if (!IdentifySoundfont(path, &out->size, &out->hash)) {
        std::fprintf(stderr, "calibrate_pitch: cannot read %s\n", path.c_str());
        return false;
    }
    const bool shipped = FindPitchCorrection(path) != nullptr;
    std::printf("%s: %ju bytes, hash %016llx, %s\n", path.c_str(), out->size,
                static_cast<unsigned long long>(out->hash),
                shipped ? "corrections compiled in" : "no corrections compiled in");
    std::printf("worst note per program, cents from equal temperament:\n");
    std::printf("%-8s %-20s %-20s %-20s %-20s\n", "program", "plain FluidSynth", "tables at ET",
                "as built", "new table");
    synth::SynthConfig config = synth::DefaultSynthConfig();
    config.soundfonts = {path};
    using Tuning = synth::SynthConfig::Tuning;
    auto measure = [&](int program, Tuning tuning, std::vector<synth::pitch::NotePitch>* notes) {
        std::string error;
        config.tuning = tuning;
        *notes = synth::pitch::MeasureProgram(program, synth::pitch::kLowestKey, synth::pitch::kHighestKey, config, &error);
        if (notes->empty())
            std::fprintf(stderr, "calibrate_pitch: %s\n", error.c_str());
        return !notes->empty();
    };
    Worst overallPlain, overallBuilt;
    int overallPlainProgram = 0, overallBuiltProgram = 0;
    for (int program = synth::pitch::kFirstGuitarProgram; program <= synth::pitch::kLastGuitarProgram; ++program) {
        std::vector<synth::pitch::NotePitch> plain, base, built;
        if (!measure(program, Tuning::Plain, &plain) || !measure(program, Tuning::Uncorrected, &base) ||
            !measure(program, Tuning::Corrected, &built))
            return false;
        Worst worstPlain, worstBase, worstBuilt, worstNew;
        std::vector<int>& corrections = out->cents[program];
        for (std::size_t i = 0; i < base.size(); ++i) {
            const auto& n = base[i];
            int correction = 0;
            if (!n.estimate.ok) {
                std::fprintf(stderr, "  program %d key %d: not measured (%s); left alone\n",
                             program, n.key, n.estimate.why.c_str());
            } else {
                correction = static_cast<int>(std::clamp(-std::lround(n.cents), -100L, 100L));
            }
            corrections.push_back(correction);
            worstPlain.Take(plain[i].key, plain[i].cents);
            worstBase.Take(n.key, n.cents);
            worstBuilt.Take(built[i].key, built[i].cents);
            // A tuned key sounds at exactly its whole cents: the new residual
            // is the equal-tempered table's error plus the correction.
            worstNew.Take(n.key, n.cents + correction);
        }
        auto show = [](const Worst& w) {
            char text[40];
            std::snprintf(text, sizeof text, "key %d %+.3f", w.key, w.cents);
            return std::string(text);
        };
        std::printf("%-8d %-20s %-20s %-20s %-20s\n", program, show(worstPlain).c_str(),
                    show(worstBase).c_str(), shipped ? show(worstBuilt).c_str() : "(none)",
                    show(worstNew).c_str());
        std::fflush(stdout);
        if (std::isnan(worstPlain.cents) || std::fabs(worstPlain.cents) > std::fabs(overallPlain.cents)) {
            overallPlain = worstPlain;
            overallPlainProgram = program;
        }
        if (std::isnan(worstBuilt.cents) || std::fabs(worstBuilt.cents) > std::fabs(overallBuilt.cents)) {
            overallBuilt = worstBuilt;
            overallBuiltProgram = program;
        }
    }
    // The rates, measured as the program's calibration does.
    std::string error;
    const auto rated = synth::MeasureSoundfontPitch(path, 440.0, nullptr, nullptr, &error);
    if (!rated) {
        std::fprintf(stderr, "calibrate_pitch: %s\n", error.c_str());
        return false;
    }
    Worst worstRated;
    int worstRatedProgram = 0;
    out->rates = rated->sampleRates;
    for (const auto& [program, cents] : rated->ratedCents) {
        std::vector<int>& corrections = out->ratedCents[program];
        for (std::size_t i = 0; i < cents.size(); ++i) {
            const int correction =
                std::isfinite(cents[i]) ? static_cast<int>(std::clamp(-std::lround(cents[i]), -100L, 100L)) : 0;
            corrections.push_back(correction);
            const double before = std::fabs(worstRated.cents);
            worstRated.Take(synth::pitch::kLowestKey + static_cast<int>(i), cents[i] + correction);
            if (std::fabs(worstRated.cents) != before)
                worstRatedProgram = program;
        }
    }
    std::printf("with %zu sample rates changed: worst expected %+.3f cents (program %d key %d)\n",
                out->rates.size(), worstRated.cents, worstRatedProgram, worstRated.key);
    std::printf("| Pitch, worst of %d notes x %d guitar programs (settled part) | %+.2f cents "
                "(program %d key %d) | the soundfont as FluidSynth plays it: %+.2f cents (program %d "
                "key %d) | target within 1 cent |\n",
                synth::pitch::kHighestKey - synth::pitch::kLowestKey + 1,
                synth::pitch::kLastGuitarProgram - synth::pitch::kFirstGuitarProgram + 1,
                shipped ? overallBuilt.cents : overallPlain.cents,
                shipped ? overallBuiltProgram : overallPlainProgram,
                shipped ? overallBuilt.key : overallPlain.key, overallPlain.cents,
                overallPlainProgram, overallPlain.key);
    return true;
}

void EmitCorrections(std::ostringstream& o, const std::string& id, int program, int firstKey,
                     const std::vector<int>& cents) {
    o << "const signed char " << id << "_" << program << "[] = {";
    for (std::size_t i = 0; i < cents.size(); ++i)
        o << (i % 21 == 0 ? "\n    " : " ") << cents[i] << (i + 1 < cents.size() ? "," : "");
    o << "};  // keys " << firstKey << ".." << firstKey + static_cast<int>(cents.size()) - 1 << "\n";
}

// The rates and the corrections measured with them; returns the entry's
// fields for them (nothing when there are none).
std::string EmitRated(std::ostringstream& o, const std::string& id, const std::map<int, std::uint32_t>& rates,
                      const std::map<int, std::vector<int>>& ratedCents) {
    if (rates.empty() || ratedCents.empty())
        return "";
    std::ostringstream programs;
    for (const auto& [program, cents] : ratedCents) {
        EmitCorrections(o, id + "_rated", program, synth::pitch::kLowestKey, cents);
        programs << "    {" << program << ", " << synth::pitch::kLowestKey << ", " << cents.size() << ", " << id
                 << "_rated_" << program << "},\n";
    }
    o << "const ProgramPitchCorrection " << id << "RatedPrograms[] = {\n" << programs.str() << "};\n";
    o << "const ShippedSampleRate " << id << "Rates[] = {";
    int n = 0;
    for (const auto& [sample, rate] : rates)
        o << (n++ % 6 == 0 ? "\n    " : " ") << "{" << sample << ", " << rate << "},";
    o << "\n};\n\n";
    return ", " + id + "Rates, " + std::to_string(rates.size()) + ", " + id + "RatedPrograms";
}

bool Write(const std::string& file, const std::vector<Measured>& measured) {
    std::ostringstream o;
    o << "// Written by bench/calibrate_pitch; do not edit by hand.\n"
         "// Whole cents added to each key's pitch, per soundfont and guitar program;\n"
         "// the sample rates that take each key's fraction of a cent (by\n"
         "// KeyRateId(sample, key), synth/soundfont_subset.h), and the whole cents\n"
         "// measured with them.\n"
         "#include \"synth/pitch_correction.h\"\n\n"
         "namespace synth {\n\nnamespace {\n\n";
    std::vector<std::string> entries;
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    int index = 0;
    for (const auto& m : measured) {
        const std::string name = std::filesystem::path(m.path).filename().string();
        const std::string id = "k" + Identifier(name) + std::to_string(index++);
        std::ostringstream programs;
        for (const auto& [program, cents] : m.cents) {
            EmitCorrections(o, id, program, synth::pitch::kLowestKey, cents);
            programs << "    {" << program << ", " << synth::pitch::kLowestKey << ", " << cents.size()
                     << ", " << id << "_" << program << "},\n";
        }
        o << "const ProgramPitchCorrection " << id << "Programs[] = {\n" << programs.str() << "};\n\n";
        const std::string rated = EmitRated(o, id, m.rates, m.ratedCents);
        char hash[32];
        std::snprintf(hash, sizeof hash, "0x%016llxull", static_cast<unsigned long long>(m.hash));
        const std::string how = std::string("measured ") + date + " with FluidSynth " +
                                fluid_version_str() + " at " +
                                std::to_string(static_cast<int>(
                                    synth::DefaultSynthConfig().sampleRate)) + " Hz";
        entries.push_back("    {" + Quoted(name) + ", " + std::to_string(m.size) + "u, " + hash +
                          ", " + Quoted(how) + ", " + id + "Programs, " +
                          std::to_string(m.cents.size()) + rated + "},\n");
    }
    // Soundfonts measured before and not this time stay as they were.
    for (std::size_t i = 0; i < kSoundfontPitchCorrectionCount; ++i) {
        const SoundfontPitchCorrection& c = kSoundfontPitchCorrections[i];
        const bool remeasured = std::any_of(measured.begin(), measured.end(), [&](const Measured& m) {
            return m.size == c.size && m.hash == c.hash;
        });
        if (remeasured)
            continue;
        const std::string id = "k" + Identifier(c.name) + std::to_string(index++);
        std::ostringstream programs;
        for (std::size_t p = 0; p < c.programCount; ++p) {
            const auto& pc = c.programs[p];
            EmitCorrections(o, id, pc.program, pc.firstKey,
                            std::vector<int>(pc.cents, pc.cents + pc.keyCount));
            programs << "    {" << pc.program << ", " << pc.firstKey << ", " << pc.keyCount << ", "
                     << id << "_" << pc.program << "},\n";
        }
        o << "const ProgramPitchCorrection " << id << "Programs[] = {\n" << programs.str() << "};\n\n";
        std::map<int, std::vector<int>> ratedCents;
        for (std::size_t p = 0; c.ratedPrograms != nullptr && p < c.programCount; ++p)
            ratedCents[c.ratedPrograms[p].program] =
                std::vector<int>(c.ratedPrograms[p].cents, c.ratedPrograms[p].cents + c.ratedPrograms[p].keyCount);
        const std::string rated = EmitRated(o, id, synth::ShippedSampleRates(c), ratedCents);
        char hash[32];
        std::snprintf(hash, sizeof hash, "0x%016llxull", static_cast<unsigned long long>(c.hash));
        entries.push_back("    {" + Quoted(c.name) + ", " + std::to_string(c.size) + "u, " + hash +
                          ", " + Quoted(c.measured) + ", " + id + "Programs, " +
                          std::to_string(c.programCount) + rated + "},\n");
    }
    o << "const SoundfontPitchCorrection kTable[] = {\n";
    for (const auto& e : entries)
        o << e;
    o << "};\n\n}  // namespace\n\n"
         "const SoundfontPitchCorrection* const kSoundfontPitchCorrections = kTable;\n"
         "const std::size_t kSoundfontPitchCorrectionCount = sizeof kTable / sizeof kTable[0];\n\n"
         "}  // namespace synth\n";
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << o.str();
    f.close();
    if (!f) {
        std::fprintf(stderr, "calibrate_pitch: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("wrote %s\n", file.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> soundfonts;
    std::string write;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--soundfont" && i + 1 < argc) {
            soundfonts.push_back(argv[++i]);
        } else if (a == "--write" && i + 1 < argc) {
            write = argv[++i];
        } else {
            std::fprintf(stderr, "usage: calibrate_pitch [--soundfont PATH]... [--write FILE]\n");
            return 2;
        }
    }
    if (soundfonts.empty()) {
        const std::string installed = testing_support::InstalledSoundfont();
        if (!installed.empty())
            soundfonts.push_back(installed);
        if (soundfonts.empty()) {
            std::fprintf(stderr, "calibrate_pitch: no soundfont installed\n");
            return 1;
        }
    }
    std::vector<Measured> measured;
    for (const auto& path : soundfonts) {
        Measured m;
        if (!Calibrate(path, &m))
            return 1;
        // The same file through two names (a link) is measured once.
        const bool duplicate = std::any_of(measured.begin(), measured.end(), [&](const Measured& x) {
            return x.size == m.size && x.hash == m.hash;
        });
        if (!duplicate)
            measured.push_back(std::move(m));
    }
    if (!write.empty() && !Write(write, measured))
        return 1;
    return 0;
}
