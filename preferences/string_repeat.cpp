// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/string_repeat.h"

#include <utility>

namespace preferences {

StringRepeat::StringRepeat(Play play, Later later) : play_(std::move(play)), later_(std::move(later)) {}

void StringRepeat::SetRepeat(bool on) {
    repeat_ = on;
    if (!on)
        Stop();
}

void StringRepeat::Click(int index) {
    if (!repeat_) {
        play_(index);
        return;
    }
    if (repeating_ == index) {  // the second click on the repeating string stops it
        Stop();
        return;
    }
    const unsigned round = ++round_;
    repeating_ = index;
    Sound(index, round);
}

void StringRepeat::Stop() {
    ++round_;
    repeating_ = -1;
}

void StringRepeat::Sound(int index, unsigned round) {
    bool again = false;
    try {
        again = play_(index);
    } catch (...) {
        if (round_ == round)
            Stop();
        throw;
    }
    if (round_ != round)
        return;  // stopped, or another string took over, while this one sounded
    if (!again || !repeat_) {
        Stop();
        return;
    }
    later_([this, index, round] {
        if (round_ == round)
            Sound(index, round);
    });
}

}  // namespace preferences
