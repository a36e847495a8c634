// SPDX-License-Identifier: GPL-3.0-or-later
// The environment for a process that should sound through, or listen to, the
// test's own PulseAudio server.
#pragma once

#include "support/private_pulse.h"

#include <QProcessEnvironment>
#include <QString>

namespace testing_support {

// This process's environment with PULSE_SERVER pointing at `pulse`.
inline QProcessEnvironment PulseEnvironment(const PrivatePulse& pulse) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(pulse.Server()));
    return env;
}

}  // namespace testing_support
