// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/resources_init.h"

#include <QDir>

// Q_INIT_RESOURCE has to be used outside any namespace.
static void InitPictureResources() { Q_INIT_RESOURCE(pictures); }
static void InitHelpResources() { Q_INIT_RESOURCE(help); }

void InitStrumlightResources() {
    static const bool done = (InitPictureResources(), InitHelpResources(), true);
    (void)done;
}
