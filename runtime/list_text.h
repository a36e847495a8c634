// SPDX-License-Identifier: GPL-3.0-or-later
// The choose-only drop-down list as the window uses it: selection by text.
#pragma once

#include "runtime/vb.h"

#include <string>

class QComboBox;

namespace runtime {

// The selected item's text; empty when nothing is selected.
std::string ListText(const QComboBox& list);
// Selects the item whose text equals `text` exactly; throws
// std::invalid_argument, changing nothing, when no item is equal.
void SetListText(QComboBox& list, const std::string& text);
// The text of item n; throws std::out_of_range outside the list.
std::string ListItem(const QComboBox& list, int n);
// The selected position, -1 when nothing is selected.
vb::Integer ListIndex(const QComboBox& list);

}  // namespace runtime
