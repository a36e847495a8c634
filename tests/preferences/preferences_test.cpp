// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/preferences.h"
#include "runtime/settings_store.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using preferences::Preferences;

// A store in memory, counting its flushes.
class MemoryStore : public runtime::SettingsStore {
public:
    // Builds the same "app/section/key" string as SaveSetting, so a test can plant a value
    // straight into `values` or look there for what was saved. A key that was never stored gives
    // the caller's fallback, while a stored empty string comes back empty.
    std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                           const std::string& fallback) override {
        // The throw comes before the lookup, so with failReads set even a stored key cannot be
        // read.
        if (failReads)
            throw std::runtime_error("unreadable");
        const auto it = values.find(app + "/" + section + "/" + key);
        return it == values.end() ? fallback : it->second;
    }
    void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& value) override {
        values[app + "/" + section + "/" + key] = value;
    }
    void Flush() override { ++flushes; }
    std::map<std::string, std::string> values;
    int flushes = 0;
    bool failReads = false;
};

TEST(ReferencePitchText, IsReadOnlyAsDigitsWithOneDecimalWithinRange) {
    struct Case {
        const char* text;
        // Tenths as an integer let 415.3 be compared exactly as 4153, with no rounding of
        // fractions.
        int tenths;  // -1: refused
    } cases[] = {
        {"440", 4400}, {"432", 4320}, {"415.3", 4153}, {"415", 4150}, {"466", 4660}, {"466.0", 4660},
        {"442.5", 4425}, {" 443 ", 4430}, {"0440", 4400},
        {"abc", -1}, {"0", -1}, {"1e9", -1}, {"440,5", -1}, {"414.9", -1}, {"466.1", -1}, {"", -1},
        {"+440", -1}, {"-440", -1}, {"440.", -1}, {".5", -1}, {"432.25", -1}, {"44 0", -1},
        {"99999999999999999999", -1}, {"440\n1", -1}, {"4.4e2", -1}, {"440Hz", -1},
    };
    // The parser and the problem text must agree on each input: a refused text has a reason to
    // show, an accepted one has none. Both ends of the range are accepted, so 415 and 466.0 pass
    // while 414.9 and 466.1 do not.
    for (const Case& c : cases) {
        const auto parsed = preferences::ParseReferencePitch(c.text);
        if (c.tenths < 0) {
            EXPECT_FALSE(parsed) << '"' << c.text << '"';
            EXPECT_FALSE(preferences::ReferencePitchProblem(c.text).empty()) << '"' << c.text << '"';
        } else {
            // ASSERT leaves the test at once, because the next line dereferences the result and
            // must not do so when nothing was parsed.
            ASSERT_TRUE(parsed) << '"' << c.text << '"';
            EXPECT_EQ(*parsed, c.tenths) << '"' << c.text << '"';
            EXPECT_TRUE(preferences::ReferencePitchProblem(c.text).empty()) << '"' << c.text << '"';
        }
    }
}

TEST(ReferencePitchText, IsWrittenShortestAndReadsBackTheSame) {
    // Walks through each tenth in the range, both ends included, so a value that is written in a
    // form the parser refuses shows up here.
    for (int tenths = preferences::kMinReferenceTenths; tenths <= preferences::kMaxReferenceTenths; ++tenths) {
        const std::string text = preferences::FormatReferencePitch(tenths);
        EXPECT_EQ(preferences::ParseReferencePitch(text), tenths) << text;
    }
    // The round trip alone would also accept "440.0", since the parser reads "466.0". These two
    // lines pin the short form: no decimal for a whole number, one otherwise.
    EXPECT_EQ(preferences::FormatReferencePitch(4400), "440");
    EXPECT_EQ(preferences::FormatReferencePitch(4153), "415.3");
}

TEST(RepeatText, IsZeroOrOne) {
    EXPECT_EQ(preferences::ParseRepeat("0"), false);
    EXPECT_EQ(preferences::ParseRepeat("1"), true);
    EXPECT_EQ(preferences::ParseRepeat(" 1 "), true);
    // Spaces around the digit are allowed, but the digit must stand alone: "01" is refused here
    // although the pitch parser takes "0440".
    for (const char* bad : {"", "2", "-1", "true", "yes", "01", "1.0"})
        EXPECT_FALSE(preferences::ParseRepeat(bad)) << bad;
}

TEST(PreferencesSection, AFreshStoreGivesTheDefaults) {
    MemoryStore store;
    const auto loaded = preferences::LoadPreferences(store);
    EXPECT_EQ(loaded.preferences, Preferences{});
    EXPECT_EQ(loaded.preferences.ReferencePitchHz(), 440.0);
    EXPECT_TRUE(loaded.preferences.soundFont.empty());
    EXPECT_FALSE(loaded.preferences.repeat);
    // A missing key is not a refused one, so a first start has nothing to report.
    EXPECT_TRUE(loaded.refused.empty());
}

TEST(PreferencesSection, AnUnreadableStoreGivesTheDefaults) {
    MemoryStore store;
    store.failReads = true;
    // Each read throws, and LoadPreferences has to absorb that itself: an exception that escaped
    // would fail this test.
    EXPECT_EQ(preferences::LoadPreferences(store).preferences, Preferences{});
}

// A refused value reads as its key's default; the other keys keep theirs.
TEST(PreferencesSection, EachKeyFallsBackAlone) {
    struct Case {
        const char* pitch;
        const char* repeat;
        int tenths;
        bool repeatOn;
        // The names of the refused keys, pitch before repeat, joined with a comma and a space;
        // empty when each value was accepted.
        const char* refused;
    } cases[] = {
        {"432", "1", 4320, true, ""},
        {"abc", "1", 4400, true, "ReferencePitch"},
        {"0", "1", 4400, true, "ReferencePitch"},
        {"1e9", "1", 4400, true, "ReferencePitch"},
        {"440,5", "1", 4400, true, "ReferencePitch"},
        {"415.3", "yes", 4153, false, "Repeat"},
        {"x", "2", 4400, false, "ReferencePitch, Repeat"},
    };
    for (const Case& c : cases) {
        MemoryStore store;
        // Planting the full key also pins the names the loader asks for. If it asked under another
        // section, it would see no value and the first case would give 4400 instead of 4320.
        store.values["Strumlight/Preferences/ReferencePitch"] = c.pitch;
        store.values["Strumlight/Preferences/Repeat"] = c.repeat;
        // The path comes back as stored and is not reported as refused, so loading does not depend
        // on the file being there.
        store.values["Strumlight/Preferences/SoundFont"] = "/some/where.sf2";
        const auto loaded = preferences::LoadPreferences(store);
        EXPECT_EQ(loaded.preferences.referenceTenths, c.tenths) << c.pitch;
        EXPECT_EQ(loaded.preferences.repeat, c.repeatOn) << c.repeat;
        EXPECT_EQ(loaded.preferences.soundFont, "/some/where.sf2");
        EXPECT_EQ(loaded.refused, c.refused);
    }
}

TEST(PreferencesSection, SavesItsOwnSectionOnlyAndReadsItBack) {
    MemoryStore store;
    // A value from another section, planted to show that saving neither changes nor drops it.
    store.values["Strumlight/Main/Dur"] = "7";
    Preferences chosen;
    chosen.referenceTenths = 4153;
    chosen.soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    chosen.repeat = true;
    preferences::SavePreferences(store, chosen);
    // One flush covers the whole save, not one for each key.
    EXPECT_EQ(store.flushes, 1);
    // The planted Dur plus ReferencePitch, SoundFont and Repeat make four. This count has to come
    // before the lookups below, because operator[] on a map inserts a key that is missing.
    EXPECT_EQ(store.values.size(), 4u);
    EXPECT_EQ(store.values["Strumlight/Main/Dur"], "7");
    EXPECT_EQ(store.values["Strumlight/Preferences/ReferencePitch"], "415.3");
    EXPECT_EQ(store.values["Strumlight/Preferences/Repeat"], "1");
    EXPECT_EQ(preferences::LoadPreferences(store).preferences, chosen);
}

}  // namespace
