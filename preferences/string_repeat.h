// SPDX-License-Identifier: GPL-3.0-or-later
// Repeating a string: with Repeat on, a clicked string sounds again each
// time its duration ends, until the user clicks it again, clicks another
// string (which then repeats in its place) or stops it (Esc). With Repeat
// off a click sounds the string once, exactly as before.
//
// A sound is one call of `play`, which holds the note on the window's thread
// while the window's events go on (a click arriving meanwhile runs inside
// it). The next sound is never started from inside the previous one: it is
// handed to `later`, which runs it from the event loop once the call stack
// has unwound, so repeating neither spins nor nests deeper with every sound.
// Nothing here knows the window toolkit.
#pragma once

#include <functional>

namespace preferences {

class StringRepeat {
public:
    // Sounds string `index` once; returns whether it may repeat (false when
    // nothing was played, say for a bad duration, or the duration was 0:
    // repeating those would never wait). May throw; the repeat then stops.
    using Play = std::function<bool(int index)>;
    // Runs the task from the event loop, after the current handler returns.
    using Later = std::function<void(std::function<void()> task)>;

    StringRepeat(Play play, Later later);

    void SetRepeat(bool on);  // off also stops a repeating string
    bool Repeat() const { return repeat_; }

    // The user's click on a string (or its key).
    void Click(int index);
    // Esc, the window closing, Repeat turned off: no further sound starts.
    void Stop();

    // The string that repeats, or -1.
    int Repeating() const { return repeating_; }

private:
    void Sound(int index, unsigned round);

    Play play_;
    Later later_;
    bool repeat_ = false;
    int repeating_ = -1;
    unsigned round_ = 0;  // a new round for every start and stop
};

}  // namespace preferences
