// SPDX-License-Identifier: GPL-3.0-or-later
// Loading part of a soundfont: the cut keeps exactly the chosen presets with
// their instruments and samples, refuses malformed preset data, and a
// synthesizer started with part of the soundfont sounds exactly like one with
// all of it, for the programs it has and, once it loads the rest, for any other.
#include "app/Instruments.h"
#include "synth/soundfont_subset.h"
#include "synth/synth_engine.h"
#include "synth/synth_port.h"
#include "support/soundfont.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace {

using synth::CutPresetData;
using synth::SoundfontSubset;
using Bytes = std::vector<unsigned char>;

// ------------------------------------------------------------ a small soundfont's preset data

void Put16(Bytes& b, int v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void PutName(Bytes& b, const std::string& name) {
    char field[20] = {};
    std::strncpy(field, name.c_str(), sizeof field - 1);
    b.insert(b.end(), field, field + 20);
}

int Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }

struct Zone {
    std::vector<std::pair<int, int>> generators;  // (operator, amount), the reference last
    int modulators = 0;
};
struct Header {
    std::string name;
    int program = 0, bank = 0;  // presets only
    std::vector<Zone> zones;
};
struct Sample {
    std::string name;
    int link = 0, type = 1;
};

// A "pdta" body from presets, instruments and samples, with terminal records.
Bytes PresetData(const std::vector<Header>& presets, const std::vector<Header>& instruments,
                 const std::vector<Sample>& samples) {
    Bytes lists[9];
    auto zonesInto = [](const Header& h, Bytes& bags, Bytes& mods, Bytes& gens) {
        for (const Zone& z : h.zones) {
            Put16(bags, static_cast<int>(gens.size() / 4));
            Put16(bags, static_cast<int>(mods.size() / 10));
            for (int m = 0; m < z.modulators; ++m)
                for (int k = 0; k < 5; ++k)
                    Put16(mods, 0x100 * m + k);  // distinct, so a moved one shows
            for (auto [op, amount] : z.generators) {
                Put16(gens, op);
                Put16(gens, amount);
            }
        }
    };
    auto terminate = [](Bytes& bags, Bytes& mods, Bytes& gens) {
        Put16(bags, static_cast<int>(gens.size() / 4));
        Put16(bags, static_cast<int>(mods.size() / 10));
        mods.insert(mods.end(), 10, 0);
        gens.insert(gens.end(), 4, 0);
    };
    for (const Header& p : presets) {
        PutName(lists[0], p.name);
        Put16(lists[0], p.program);
        Put16(lists[0], p.bank);
        Put16(lists[0], static_cast<int>(lists[1].size() / 4));
        lists[0].insert(lists[0].end(), 12, 0);
        zonesInto(p, lists[1], lists[2], lists[3]);
    }
    PutName(lists[0], "EOP");
    lists[0].insert(lists[0].end(), 4, 0);
    Put16(lists[0], static_cast<int>(lists[1].size() / 4));
    lists[0].insert(lists[0].end(), 12, 0);
    terminate(lists[1], lists[2], lists[3]);
    for (const Header& i : instruments) {
        PutName(lists[4], i.name);
        Put16(lists[4], static_cast<int>(lists[5].size() / 4));
        zonesInto(i, lists[5], lists[6], lists[7]);
    }
    PutName(lists[4], "EOI");
    Put16(lists[4], static_cast<int>(lists[5].size() / 4));
    terminate(lists[5], lists[6], lists[7]);
    int offset = 0;
    for (const Sample& s : samples) {
        PutName(lists[8], s.name);
        for (int v : {offset, 0, offset + 100, 0, offset + 10, 0, offset + 90, 0, 48000, 0})
            Put16(lists[8], v);
        lists[8].push_back(60);
        lists[8].push_back(0);
        Put16(lists[8], s.link);
        Put16(lists[8], s.type);
        offset += 146;
    }
    PutName(lists[8], "EOS");
    lists[8].insert(lists[8].end(), 26, 0);
    Bytes body;
    const char* ids[9] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
    for (int i = 0; i < 9; ++i) {
        body.insert(body.end(), ids[i], ids[i] + 4);
        const auto n = lists[i].size();
        for (int k = 0; k < 4; ++k)
            body.push_back(static_cast<unsigned char>((n >> (8 * k)) & 0xFF));
        body.insert(body.end(), lists[i].begin(), lists[i].end());
    }
    return body;
}

// The records of one list of a "pdta" body.
std::vector<Bytes> Records(const Bytes& body, const char* id, std::size_t size) {
    for (std::size_t at = 0; at + 8 <= body.size();) {
        const std::size_t n = body[at + 4] | (body[at + 5] << 8) | (body[at + 6] << 16);
        if (std::memcmp(&body[at], id, 4) == 0) {
            std::vector<Bytes> records;
            for (std::size_t r = 0; r < n / size; ++r)
                records.emplace_back(body.begin() + at + 8 + r * size, body.begin() + at + 8 + (r + 1) * size);
            return records;
        }
        at += 8 + n;
    }
    return {};
}

std::string NameOf(const Bytes& record) { return std::string(reinterpret_cast<const char*>(record.data())); }

constexpr int kInstrument = 41, kSampleId = 53, kKeyRange = 43, kPan = 17;

// Presets: piano (0) on instrument 0; nylon (24) on instruments 2 and 1 with a
// global zone; nylon in bank 8 on instrument 3; steel (25) sharing instrument 1.
// Samples: 0 mono for the piano, 1/2 a stereo pair for instrument 1, 3 mono
// for instrument 2, 4 for instrument 3, 5 used by nothing.
Bytes Fixture() {
    return PresetData(
        {{"Piano", 0, 0, {{{{kInstrument, 0}}, 1}}},
         {"Nylon", 24, 0, {{{{kPan, 7}}, 2}, {{{kKeyRange, 0x3C00}, {kInstrument, 2}}, 0}, {{{kInstrument, 1}}, 1}}},
         {"Nylon 8", 24, 8, {{{{kInstrument, 3}}, 0}}},
         {"Steel", 25, 0, {{{{kInstrument, 1}}, 0}}}},
        {{"piano", 0, 0, {{{{kSampleId, 0}}, 0}}},
         {"pair", 0, 0, {{{{kPan, -500}, {kSampleId, 1}}, 1}, {{{kPan, 500}, {kSampleId, 2}}, 0}}},
         {"nylon", 0, 0, {{{{kSampleId, 3}}, 2}}},
         {"nylon 8", 0, 0, {{{{kSampleId, 4}}, 0}}}},
        {{"piano"}, {"pair R", 2, 2}, {"pair L", 1, 4}, {"nylon", 7, 1}, {"nylon 8"}, {"unused"}});
}

TEST(SoundfontSubset, KeepsTheChosenPresetsOfBankZeroAndWhatTheyUse) {
    const Bytes body = Fixture();
    SoundfontSubset counts;
    std::string why;
    const auto cut = CutPresetData(body.data(), body.size(), {24, 99}, &why, &counts);
    ASSERT_TRUE(cut) << why;
    EXPECT_EQ(counts.presets, 1);
    EXPECT_EQ(counts.instruments, 2);
    EXPECT_EQ(counts.samples, 3);

    // The preset with all three zones, the bank-8 one left out.
    const auto phdr = Records(*cut, "phdr", 38);
    ASSERT_EQ(phdr.size(), 2u);
    EXPECT_EQ(NameOf(phdr[0]), "Nylon");
    EXPECT_EQ(NameOf(phdr[1]), "EOP");
    const auto pgen = Records(*cut, "pgen", 4);
    ASSERT_EQ(pgen.size(), 5u);  // pan | key range, instrument | instrument | terminal
    EXPECT_EQ(Get16(&pgen[1][0]), kKeyRange);
    EXPECT_EQ(Get16(&pgen[1][2]), 0x3C00);
    EXPECT_EQ(Get16(&pgen[2][2]), 0);  // instrument 2, met first, is now 0
    EXPECT_EQ(Get16(&pgen[3][2]), 1);  // instrument 1 is now 1
    EXPECT_EQ(Records(*cut, "pmod", 10).size(), 4u);  // 2 + 0 + 1, and the terminal
    const auto pbag = Records(*cut, "pbag", 4);
    ASSERT_EQ(pbag.size(), 4u);
    EXPECT_EQ(Get16(&pbag[3][0]), 4);  // the terminal bag points at the terminal generator
    EXPECT_EQ(Get16(&pbag[3][2]), 3);

    const auto inst = Records(*cut, "inst", 22);
    ASSERT_EQ(inst.size(), 3u);
    EXPECT_EQ(NameOf(inst[0]), "nylon");
    EXPECT_EQ(NameOf(inst[1]), "pair");
    const auto igen = Records(*cut, "igen", 4);
    ASSERT_EQ(igen.size(), 6u);  // sample | pan, sample | pan, sample | terminal
    EXPECT_EQ(Get16(&igen[0][2]), 0);
    EXPECT_EQ(Get16(&igen[1][2]), static_cast<std::uint16_t>(-500));
    EXPECT_EQ(Get16(&igen[2][2]), 1);
    EXPECT_EQ(Get16(&igen[4][2]), 2);

    // Samples in the order met; the pair names each other by their new
    // numbers, a mono sample's link is 0; offsets are the file's own.
    const auto shdr = Records(*cut, "shdr", 46);
    ASSERT_EQ(shdr.size(), 4u);
    EXPECT_EQ(NameOf(shdr[0]), "nylon");
    EXPECT_EQ(Get16(&shdr[0][42]), 0);
    EXPECT_EQ(NameOf(shdr[1]), "pair R");
    EXPECT_EQ(Get16(&shdr[1][42]), 2);
    EXPECT_EQ(NameOf(shdr[2]), "pair L");
    EXPECT_EQ(Get16(&shdr[2][42]), 1);
    EXPECT_EQ(Get16(&shdr[0][20]), 3 * 146);  // start of the sample's data
    EXPECT_EQ(NameOf(shdr[3]), "EOS");

    // Cutting the cut again changes nothing.
    const auto again = CutPresetData(cut->data(), cut->size(), {24});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *cut);
}

// What each key sounds at velocity 127: ranges of the zone or, without its
// own, of the global zone; velocity layers; scale tuning added up from the
// preset's zones to the instrument's.
constexpr int kVelRange = 44, kScaleTuning = 56;
TEST(SoundfontSubset, MapsEachKeyToTheSamplesItSounds) {
    const Bytes body = PresetData(
        {{"Clean", 27, 0,
          {{{{kKeyRange, 0x5028}}, 0},                                       // global: keys 40..80
           {{{kInstrument, 0}}, 0},                                          // takes 40..80
           {{{kKeyRange, 0x7F51}, {kScaleTuning, -50}, {kInstrument, 1}}, 0}}},  // 81..127, 50 cents a key
         {"Piano", 0, 0, {{{{kInstrument, 1}}, 0}}}},
        {{"clean", 0, 0,
          {{{{kKeyRange, 0x3B28}, {kVelRange, 0x6300}, {kSampleId, 0}}, 0},  // 40..59, soft
           {{{kKeyRange, 0x3B28}, {kVelRange, 0x7F64}, {kSampleId, 1}}, 0},  // 40..59, loud
           {{{kKeyRange, 0x503C}, {kSampleId, 2}}, 0}}},                     // 60..80
         {"high", 0, 0, {{{{kSampleId, 3}}, 0}}}},
        {{"soft"}, {"loud"}, {"upper"}, {"high"}});
    std::string why;
    const auto keys = synth::MapKeySamples(body.data(), body.size(), {27}, &why);
    ASSERT_TRUE(keys) << why;
    ASSERT_EQ(keys->byProgram.size(), 1u) << "only the programs asked for";
    const auto& clean = keys->byProgram.at(27);
    struct Case {
        int key;
        std::vector<int> samples;
        bool scaled;
    };
    const Case cases[] = {{39, {}, false}, {40, {1}, false}, {59, {1}, false}, {60, {2}, false},
                          {80, {2}, false}, {81, {3}, true}, {127, {3}, true}};
    for (const Case& c : cases) {
        std::vector<int> got;
        for (const auto& use : clean[static_cast<std::size_t>(c.key)]) {
            got.push_back(use.sample);
            EXPECT_EQ(use.scaled, c.scaled) << "key " << c.key;
            EXPECT_EQ(use.rate, 48000u);
        }
        EXPECT_EQ(got, c.samples) << "key " << c.key;
    }
    // A stereo pair: both samples on every key of the preset.
    const Bytes pair = Fixture();
    const auto steel = synth::MapKeySamples(pair.data(), pair.size(), {25}, &why);
    ASSERT_TRUE(steel) << why;
    ASSERT_EQ(steel->byProgram.at(25)[64].size(), 2u);
    EXPECT_EQ(steel->byProgram.at(25)[64][0].sample, 1);
    EXPECT_EQ(steel->byProgram.at(25)[64][1].sample, 2);
    // Damaged data is refused as the cut refuses it.
    Bytes broken = body;
    broken.resize(broken.size() - 10);
    EXPECT_FALSE(synth::MapKeySamples(broken.data(), broken.size(), {27}));
}

// The cut carries the rates it is given, by the sample's number in the file,
// into the sample headers it keeps; nothing else changes.
TEST(SoundfontSubset, WritesTheSampleRatesItIsGiven) {
    const Bytes body = Fixture();
    const synth::SampleRates rates{{1, 48011}, {2, 47990}, {5, 44100} /* not kept */};
    SoundfontSubset counts;
    std::string why;
    const auto plain = CutPresetData(body.data(), body.size(), {24}, &why);
    const auto rated = CutPresetData(body.data(), body.size(), {24}, &why, &counts, &rates);
    ASSERT_TRUE(plain && rated) << why;
    EXPECT_EQ(counts.ratesChanged, 2);
    const auto before = Records(*plain, "shdr", 46), after = Records(*rated, "shdr", 46);
    ASSERT_EQ(before.size(), after.size());
    auto rate = [](const Bytes& r) { return Get16(&r[36]) | (Get16(&r[38]) << 16); };
    const std::map<std::string, int> expected{{"nylon", 48000}, {"pair R", 48011}, {"pair L", 47990}, {"EOS", 0}};
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(rate(after[i]), expected.at(NameOf(after[i]))) << NameOf(after[i]);
        Bytes a = after[i], b = before[i];
        std::fill(a.begin() + 36, a.begin() + 40, 0);
        std::fill(b.begin() + 36, b.begin() + 40, 0);
        EXPECT_EQ(a, b) << NameOf(after[i]);
    }
    EXPECT_EQ(Records(*rated, "igen", 4), Records(*plain, "igen", 4));
}

// A rate for one key of a sample: that key gets a zone of its own sounding a
// copy of the sample header with the rate (the same sample data); the keys
// around it keep the zone and the sample as they were. A stereo partner's
// copy for the key comes along, and the copies name each other.
TEST(SoundfontSubset, GivesAKeyWithARateOfItsOwnAZoneAndASampleHeader) {
    using synth::KeyRateId;
    const Bytes body = Fixture();
    // Program 24: nylon (sample 3) on keys 0..60 (its preset zone's range;
    // the instrument zone has none of its own), the pair 1 + 2 everywhere.
    const synth::SampleRates rates{{KeyRateId(3, 40), 48013}, {KeyRateId(3, 41), 47990},
                                             {KeyRateId(1, 64), 48007}, {2, 47995}};
    SoundfontSubset counts;
    std::string why;
    const auto cut = CutPresetData(body.data(), body.size(), {24}, &why, &counts, &rates);
    ASSERT_TRUE(cut) << why;
    const auto shdr = Records(*cut, "shdr", 46);
    auto rate = [](const Bytes& r) { return Get16(&r[36]) | (Get16(&r[38]) << 16); };
    // nylon, nylon@40, nylon@41, pair R, pair L, pair R@64, pair L@64, EOS.
    ASSERT_EQ(shdr.size(), 8u);
    const std::vector<std::pair<std::string, int>> expected{
        {"nylon", 48000}, {"nylon", 48013}, {"nylon", 47990}, {"pair R", 48000},
        {"pair L", 47995}, {"pair R", 48007}, {"pair L", 47995}, {"EOS", 0}};
    std::vector<std::pair<std::string, int>> got;
    for (const auto& r : shdr)
        got.emplace_back(NameOf(r), rate(r));
    std::sort(got.begin(), got.end() - 1);
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end() - 1);
    EXPECT_EQ(got, sorted);
    std::map<std::string, Bytes> data;  // the sample data fields of the first of each name
    std::vector<std::size_t> rights;
    for (std::size_t i = 0; i + 1 < shdr.size(); ++i) {
        const Bytes fields(shdr[i].begin() + 20, shdr[i].begin() + 36);
        const auto [first, fresh] = data.emplace(NameOf(shdr[i]), fields);
        EXPECT_EQ(fields, first->second) << NameOf(shdr[i]) << ": the same sample data";
        if (NameOf(shdr[i]) == "pair R")
            rights.push_back(i);
    }
    ASSERT_EQ(rights.size(), 2u);
    for (std::size_t right : rights) {
        const auto left = static_cast<std::size_t>(Get16(&shdr[right][42]));
        ASSERT_LT(left, shdr.size());
        EXPECT_EQ(NameOf(shdr[left]), "pair L");
        EXPECT_EQ(static_cast<std::size_t>(Get16(&shdr[left][42])), right) << "partners name each other";
    }
    EXPECT_NE(Get16(&shdr[rights[0]][42]), Get16(&shdr[rights[1]][42])) << "each copy has its own partner";
    // Zones of the nylon instrument (no range of its own: all keys; the
    // preset's zone keeps it to 0..60): 0..39 | 40 | 41 | 42..127, each with
    // its key range first.
    const auto igen = Records(*cut, "igen", 4);
    std::vector<std::pair<int, int>> ranges;
    for (const auto& g : igen)
        if (Get16(&g[0]) == kKeyRange)
            ranges.emplace_back(g[2], g[3]);
    const std::vector<std::pair<int, int>> nylon{{0, 39}, {40, 40}, {41, 41}, {42, 127}};
    ASSERT_GE(ranges.size(), nylon.size());
    const std::vector<std::pair<int, int>> firstFour(ranges.begin(), ranges.begin() + 4);
    EXPECT_EQ(firstFour, nylon);
    // And FluidSynth sounds the right copy: the map of the cut data.
    const auto keys = synth::MapKeySamples(cut->data(), cut->size(), {24}, &why);
    ASSERT_TRUE(keys) << why;
    for (auto [key, wanted] : std::vector<std::pair<int, int>>{{39, 48000}, {40, 48013}, {41, 47990}, {60, 48000}}) {
        const auto& uses = keys->byProgram.at(24)[static_cast<std::size_t>(key)];
        int nylonRate = 0;
        for (const auto& use : uses)
            if (NameOf(shdr[static_cast<std::size_t>(use.sample)]) == "nylon")
                nylonRate = static_cast<int>(use.rate);
        EXPECT_EQ(nylonRate, wanted) << "key " << key;
    }
}

TEST(SoundfontSubset, RefusesMalformedPresetDataAndAbsentPrograms) {
    const Bytes good = Fixture();
    auto withWord = [&](const char* list, std::size_t offset, int value) {
        Bytes b = good;
        for (std::size_t at = 0; at + 8 <= b.size();) {
            const std::size_t n = b[at + 4] | (b[at + 5] << 8);
            if (std::memcmp(&b[at], list, 4) == 0) {
                b[at + 8 + offset] = static_cast<unsigned char>(value & 0xFF);
                b[at + 8 + offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
                break;
            }
            at += 8 + n;
        }
        return b;
    };
    const struct {
        const char* what;
        Bytes body;
        std::vector<int> programs;
    } cases[] = {
        {"no program of bank 0", good, {26}},
        {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2), {24}},
        {"empty", Bytes{}, {24}},
        {"a list renamed", withWord("pmod", -8 + 0, 'x' | ('x' << 8)), {24}},
        {"a list length not whole records", withWord("pbag", -4, 6), {24}},
        {"preset zones going down", withWord("phdr", 38 + 24, 0x7F), {24}},
        {"instrument past its list", withWord("pgen", 3 * 4 + 2, 40), {24}},
        {"sample past its list", withWord("igen", 5 * 4 + 2, 60), {24}},
        {"bags past their generators", withWord("pbag", 6 * 4, 0x400), {24}},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(CutPresetData(c.body.data(), c.body.size(), c.programs, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(SoundfontSubset, RandomDamageNeverReadsOutsideAndWhatItCutsCutsAgainTheSame) {
    // Under the address sanitizer a read past the data fails here.
    const Bytes good = Fixture();
    std::mt19937 random(20261215);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes b(good.begin(), good.begin() + static_cast<long>(random() % (good.size() + 1)));
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips && !b.empty(); ++f)
            b[random() % b.size()] = static_cast<unsigned char>(random());
        const std::vector<int> programs{static_cast<int>(random() % 3 == 0 ? random() % 128 : 24)};
        auto heap = std::make_unique<unsigned char[]>(b.size() + 1);  // exact size for the sanitizer
        std::copy(b.begin(), b.end(), heap.get());
        const auto cut = CutPresetData(heap.get(), b.size(), programs);
        if (!cut)
            continue;
        ++accepted;
        const auto again = CutPresetData(cut->data(), cut->size(), programs);
        ASSERT_TRUE(again) << "round " << round;
        EXPECT_EQ(*again, *cut) << "round " << round;
    }
    EXPECT_GT(accepted, 0);
}

// ------------------------------------------------------------ files

Bytes Chunk(const char* id, const Bytes& body) {
    Bytes out(id, id + 4);
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>((body.size() >> (8 * k)) & 0xFF));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
    return out;
}

Bytes List(const char* type, const Bytes& body) {
    Bytes b(type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return Chunk("LIST", b);
}

Bytes Riff(const std::vector<Bytes>& lists) {
    Bytes body{'s', 'f', 'b', 'k'};
    for (const Bytes& l : lists)
        body.insert(body.end(), l.begin(), l.end());
    return Chunk("RIFF", body);
}

TEST(SoundfontSubset, CutsAFileWhosePresetDataComesLastAndRefusesOthers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Bytes info = List("INFO", Chunk("ifil", {2, 0, 1, 0}));
    const Bytes samples = List("sdta", Chunk("smpl", Bytes(2000, 7)));
    const Bytes presets = List("pdta", Fixture());
    Bytes shortRiff = Riff({info, samples, presets});
    shortRiff[4] = static_cast<unsigned char>(shortRiff[4] + 100);  // says it is longer than it is
    Bytes oddEnd = Riff({info, samples, Chunk("junk", {1, 2, 3})});
    oddEnd[4] = static_cast<unsigned char>(oddEnd[4] - 1);  // its pad byte outside the RIFF
    oddEnd.insert(oddEnd.end(), 40, 0);  // and more after it
    // An odd sample list whose pad byte was left out, as the Debian
    // MuseScore General SF3 has it.
    Bytes unpadded = List("sdta", Chunk("smpl", Bytes(2001, 7)));
    unpadded.pop_back();  // the sample chunk's pad byte
    const std::uint32_t unpaddedSize = static_cast<std::uint32_t>(unpadded.size() - 8);
    for (int i = 0; i < 4; ++i)
        unpadded[4 + i] = static_cast<unsigned char>(unpaddedSize >> (8 * i));
    Bytes unpaddedFile = Riff({info, unpadded, presets});
    unpaddedFile.pop_back();  // the whole file's pad byte too
    const struct {
        const char* what;
        Bytes file;
        bool cut;
    } cases[] = {
        {"information, samples, presets", Riff({info, samples, presets}), true},
        {"presets before the samples", Riff({info, presets, samples}), false},
        {"an odd sample list without its pad byte", unpaddedFile, true},
        {"no presets, an odd chunk last", oddEnd, false},
        {"shorter than its header says", shortRiff, false},
        {"not a soundfont", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
        {"empty", Bytes{}, false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.filePath("case.sf2").toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        std::string why;
        const auto subset = synth::CutSoundfont(path, {24}, &why);
        EXPECT_EQ(subset.has_value(), c.cut) << c.what << ": " << why;
        if (!subset)
            continue;
        // Everything up to the presets is the file's own; the presets list is
        // the cut one, and the RIFF size covers exactly what is served.
        const std::size_t presetsAt = c.file.size() - presets.size();
        EXPECT_EQ(subset->presetDataOffset, presetsAt);
        EXPECT_EQ(subset->Size() - 8, static_cast<std::uint64_t>(subset->header[4] | (subset->header[5] << 8) |
                                                               (subset->header[6] << 16)));
        const auto cut = CutPresetData(Fixture().data(), Fixture().size(), {24});
        ASSERT_TRUE(cut);
        EXPECT_EQ(Bytes(subset->presetData.begin() + 12, subset->presetData.end()), *cut);
    }
}

// ------------------------------------------------------------ a real soundfont

TEST(SoundfontSubset, TheGuitarsOfTheInstalledSoundfontCutAndLoad) {
    REQUIRE_SOUNDFONT();
    const std::string font = testing_support::InstalledSoundfont();
    std::string why;
    const auto subset = synth::CutSoundfont(font, app::instruments::Programs(), &why);
    ASSERT_TRUE(subset) << why;
    EXPECT_EQ(subset->presets, app::instruments::Count);
    EXPECT_EQ(subset->fileSize, std::filesystem::file_size(font));
    EXPECT_LT(subset->Size(), subset->fileSize);

    std::string error;
    auto part = synth::CreateInstance(synth::MidiMapperConfig(app::instruments::Programs()), 48000, &error);
    ASSERT_TRUE(part) << error;
    EXPECT_EQ(part->subsetPrograms, app::instruments::Programs());
    EXPECT_EQ(part->soundfont, font);
    int presets = 0;
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(part->synth, part->soundfontId);
    ASSERT_NE(sfont, nullptr);
    fluid_sfont_iteration_start(sfont);
    while (fluid_sfont_iteration_next(sfont) != nullptr)
        ++presets;
    EXPECT_EQ(presets, app::instruments::Count);
}

TEST(SoundfontSubset, SoundsExactlyAsTheWholeSoundfont) {
    REQUIRE_SOUNDFONT();
    // Word: status | data1 << 8 | data2 << 16. Channel 1 is the program's.
    const struct {
        const char* what;
        std::vector<synth::TimedShortMessage> messages;
        std::vector<int> programsAtStart = app::instruments::Programs();
    } cases[] = {
        {"every guitar, low, open A and high", {{0.0, 0x18C1}, {0.0, 0x7F1C91}, {0.3, 0x19C1}, {0.3, 0x7F2D91},
                                                {0.6, 0x1AC1}, {0.6, 0x7F4591},
                                                {0.9, 0x1BC1}, {0.9, 0x7F3491}, {1.2, 0x1CC1}, {1.2, 0x7F2891},
                                                {1.5, 0x1DC1}, {1.5, 0x7F4091}, {1.8, 0x1EC1}, {1.8, 0x7F4591}}},
        {"a program it lacks: the piano", {{0.0, 0x00C1}, {0.0, 0x7F3C91}}},
        {"no program change at all", {{0.0, 0x7F3C91}}},
        {"the percussion channel", {{0.0, 0x7F2499}, {0.2, 0x7F2699}}},
        {"a guitar from another bank", {{0.0, 0x0800B1}, {0.0, 0x18C1}, {0.0, 0x7F3491}}},
        {"a guitar sounding when the rest loads", {{0.0, 0x18C1}, {0.0, 0x7F3491}, {0.4, 0x00C2}, {0.4, 0x7F3092}}},
        // Key 68 of the clean guitar has a pitch correction of its own.
        {"a corrected program the part lacks", {{0.0, 0x1BC1}, {0.0, 0x7F4491}}, {24}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto whole = synth::RenderMessagesOffline(c.messages, 2.0, 48000, synth::MidiMapperConfig({}), &error);
        ASSERT_FALSE(whole.empty()) << c.what << ": " << error;
        const auto part =
            synth::RenderMessagesOffline(c.messages, 2.0, 48000, synth::MidiMapperConfig(c.programsAtStart), &error);
        ASSERT_EQ(part.size(), whole.size()) << c.what << ": " << error;
        float loudest = 0;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            loudest = std::max(loudest, std::abs(whole[i]));
            differ += part[i] != whole[i];
        }
        EXPECT_GT(loudest, 0.01f) << c.what;
        EXPECT_EQ(differ, 0u) << c.what;
    }
}

TEST(SoundfontSubset, AChangedFileIsNotReadAsTheOldCut) {
    REQUIRE_SOUNDFONT();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string copy = dir.filePath("font.sf2").toStdString();
    std::filesystem::copy_file(testing_support::InstalledSoundfont(), copy);
    const std::string name = synth::RegisterSubset(copy, {24});
    ASSERT_FALSE(name.empty());

    auto load = [&](const std::string& what) {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_synth_t* synth = new_fluid_synth(settings);
        synth::LogCapture quiet;
        EXPECT_TRUE(synth::AddSubsetLoader(synth, settings));
        const int id = fluid_synth_sfload(synth, what.c_str(), 1);
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return id != FLUID_FAILED;
    };
    EXPECT_TRUE(load(name));
    EXPECT_TRUE(load(copy)) << "a plain path still loads through FluidSynth's own loader";
    std::ofstream(copy, std::ios::app) << "more";
    EXPECT_FALSE(load(name));
}

}  // namespace
