// SPDX-License-Identifier: GPL-3.0-or-later
// Running one step of a routine whose failure must not stop the rest: the
// step's error is dropped and the routine goes on with its next step. For
// the boundary that shows the user what went wrong, see app/Dispatch.h.
#pragma once

namespace runtime {

template <class Step>
void RunOrSkip(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace runtime
