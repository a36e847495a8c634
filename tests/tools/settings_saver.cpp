// SPDX-License-Identifier: GPL-3.0-or-later
// Saves a complete, numbered set of the window's settings through the user's
// settings store, again and again, so that a test can kill it at any moment:
//
//   settings_saver <first> [<count>]
//
// saves sets <first>, <first>+1, ... (<count> of them, or until killed when
// <count> is 0 or missing) and prints "ready" once the first is saved. The
// store's folder comes from the environment, as for the program.
#include "support/settings_sets.h"

#include "runtime/settings_store.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_saver <first> [<count>]\n");
        return 2;
    }
    const long first = std::atol(argv[1]);
    const long count = argc > 2 ? std::atol(argv[2]) : 0;
    auto& store = runtime::UserSettings();
    try {
        for (long k = first; count == 0 || k < first + count; ++k) {
            for (const auto& [key, value] : testing_support::NumberedSettings(k))
                store.SaveSetting("Strumlight", "Main", key, value);
            store.Flush();
            if (k == first) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "settings_saver: %s\n", error.what());
        return 1;
    }
    return 0;
}
