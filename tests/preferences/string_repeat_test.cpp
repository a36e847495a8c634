// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/string_repeat.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Plays by recording; runs "later" tasks when the test says the event loop
// turns. `during` runs inside a sound, as a click during a hold does.
struct Harness {
    std::vector<int> played;
    std::deque<std::function<void()>> queue;
    std::function<void(int sound)> during;
    bool repeatable = true;
    int depth = 0, deepest = 0;
    preferences::StringRepeat repeat{[this](int index) {
                                         played.push_back(index);
                                         ++depth;
                                         deepest = std::max(deepest, depth);
                                         if (during)
                                             during(static_cast<int>(played.size()));
                                         --depth;
                                         return repeatable;
                                     },
                                     [this](std::function<void()> task) { queue.push_back(std::move(task)); }};
    // One turn of the event loop: runs what is due now.
    void Turn() {
        auto due = std::move(queue);
        queue.clear();
        for (auto& task : due)
            task();
    }
};

TEST(StringRepeat, OffSoundsEachClickOnceAndQueuesNothing) {
    Harness h;
    h.repeat.Click(2);
    h.repeat.Click(2);
    EXPECT_EQ(h.played, (std::vector<int>{2, 2}));
    EXPECT_TRUE(h.queue.empty());
    EXPECT_EQ(h.repeat.Repeating(), -1);
}

TEST(StringRepeat, OnSoundsAgainAfterEachSoundUntilClickedAgain) {
    Harness h;
    h.repeat.SetRepeat(true);
    h.during = [&](int sound) {
        if (sound == 3)
            h.repeat.Click(4);  // the second click, during the third sound
    };
    h.repeat.Click(4);
    EXPECT_EQ(h.repeat.Repeating(), 4);
    for (int i = 0; i < 10; ++i)
        h.Turn();
    EXPECT_EQ(h.played, (std::vector<int>{4, 4, 4})) << "three sounds, and none after the second click";
    EXPECT_EQ(h.repeat.Repeating(), -1);
    EXPECT_EQ(h.deepest, 1) << "each sound starts from the event loop, never inside the previous one";
}

TEST(StringRepeat, AnotherStringTakesOverAndEscStops) {
    Harness h;
    h.repeat.SetRepeat(true);
    h.during = [&](int sound) {
        if (sound == 2)
            h.repeat.Click(0);  // another string during the second sound: runs nested
    };
    h.repeat.Click(5);
    h.Turn();  // second sound of 5, with the click on 0 inside it
    h.during = nullptr;
    h.Turn();
    h.Turn();
    EXPECT_EQ(h.played, (std::vector<int>{5, 5, 0, 0, 0}));
    EXPECT_EQ(h.repeat.Repeating(), 0);
    h.repeat.Stop();
    h.Turn();
    h.Turn();
    EXPECT_EQ(h.played.size(), 5u);
    EXPECT_TRUE(h.queue.empty());
    // After Esc the same string starts again with a click.
    h.repeat.Click(0);
    EXPECT_EQ(h.repeat.Repeating(), 0);
}

TEST(StringRepeat, WhatDoesNotWaitIsNotRepeated) {
    Harness h;
    h.repeat.SetRepeat(true);
    h.repeatable = false;  // a bad or zero duration
    h.repeat.Click(1);
    h.Turn();
    EXPECT_EQ(h.played, (std::vector<int>{1}));
    EXPECT_EQ(h.repeat.Repeating(), -1);
    EXPECT_TRUE(h.queue.empty());
}

TEST(StringRepeat, TurningRepeatOffOrAFailingSoundStopsIt) {
    Harness h;
    h.repeat.SetRepeat(true);
    h.repeat.Click(3);
    h.repeat.SetRepeat(false);
    h.Turn();
    EXPECT_EQ(h.played, (std::vector<int>{3}));

    Harness failing;
    failing.repeat.SetRepeat(true);
    failing.during = [](int) { throw std::runtime_error("overflow"); };
    EXPECT_THROW(failing.repeat.Click(3), std::runtime_error);
    EXPECT_EQ(failing.repeat.Repeating(), -1);
    EXPECT_TRUE(failing.queue.empty());
}

}  // namespace
