// SPDX-License-Identifier: GPL-3.0-or-later
// Captured samples handed on in fragments of one size, whatever the sizes
// the audio system hands them over in.
#include "listener/fragments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ListenerFragments, EverySampleOnceInOrderInWholeFragments) {
    const std::vector<std::vector<std::size_t>> pushes = {
        {4},           // exactly one
        {1, 1, 1, 1},  // one at a time
        {3, 7, 2},     // across the edges
        {13},          // several and a rest
        {0, 5, 0, 3},  // empty pushes
    };
    for (const auto& sizes : pushes) {
        listener::Fragments fragments(4);
        std::vector<float> handed;
        float next = 0;
        std::size_t pushed = 0;
        for (const std::size_t n : sizes) {
            std::vector<float> block(n);
            for (float& v : block)
                v = next++;
            pushed += n;
            fragments.Push(block.data(), block.size(), [&](const float* f, std::size_t count) {
                EXPECT_EQ(count, 4u);
                handed.insert(handed.end(), f, f + count);
                return true;
            });
        }
        ASSERT_EQ(handed.size(), pushed / 4 * 4) << "only whole fragments, the rest kept";
        for (std::size_t i = 0; i < handed.size(); ++i)
            EXPECT_EQ(handed[i], static_cast<float>(i));
    }
}

TEST(ListenerFragments, AHandThatSaysStopDropsTheRestOfThePush) {
    listener::Fragments fragments(2);
    const std::vector<float> block = {0, 1, 2, 3, 4, 5};
    int calls = 0;
    fragments.Push(block.data(), block.size(), [&](const float*, std::size_t) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

}  // namespace
