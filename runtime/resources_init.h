// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pictures and the help files are compiled into the static core library. A static
// library's resource objects are only linked in when something refers to them, so the
// program (and the tests) call this once, after the application object exists and before
// the first ":/pictures/..." or ":/CUSTOM/..." path is opened. Calling it again is harmless.
void InitStrumlightResources();
