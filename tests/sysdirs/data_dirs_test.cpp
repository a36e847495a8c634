// SPDX-License-Identifier: GPL-3.0-or-later
// The system's data folders from XDG_DATA_DIRS: the default when it is
// unset or empty, relative and repeated entries left out.
#include "sysdirs/data_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(DataDirs, FollowXdgDataDirsInOrder) {
    const char* saved = std::getenv("XDG_DATA_DIRS");
    const std::string keep = saved != nullptr ? saved : "";
    using List = std::vector<std::string>;
    const struct {
        const char* value;  // nullptr: unset
        List dirs;
    } cases[] = {
        {nullptr, {"/usr/local/share", "/usr/share"}},
        {"", {"/usr/local/share", "/usr/share"}},
        {"/opt/share:/usr/share/:relative", {"/opt/share", "/usr/share"}},
        {"/a//::/a:/b/:/:./c", {"/a", "/b", "/"}},
        {":", {}},
    };
    for (const auto& c : cases) {
        if (c.value != nullptr)
            setenv("XDG_DATA_DIRS", c.value, 1);
        else
            unsetenv("XDG_DATA_DIRS");
        EXPECT_EQ(sysdirs::SystemDataDirectories(), c.dirs) << (c.value != nullptr ? c.value : "(unset)");
    }
    if (saved != nullptr)
        setenv("XDG_DATA_DIRS", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_DIRS");
}

}  // namespace
