// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/list_text.h"

#include <QComboBox>

#include <stdexcept>

namespace runtime {

// Reads and sets a combo box's selection by text or position, converting between QString and UTF-8
// std::string and turning a missing match or a bad position into an exception.
std::string ListText(const QComboBox& list) {
    return list.currentIndex() < 0 ? std::string() : list.currentText().toStdString();
}

void SetListText(QComboBox& list, const std::string& text) {
    // Where several items have equal text, the first one is found.
    const int index = list.findText(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        throw std::invalid_argument("Invalid property value");
    list.setCurrentIndex(index);
}

std::string ListItem(const QComboBox& list, int n) {
    if (n < 0 || n >= list.count())
        throw std::out_of_range("Invalid property array index");
    return list.itemText(n).toStdString();
}

vb::Integer ListIndex(const QComboBox& list) {
    return vb::ToInteger(list.currentIndex());
}

}  // namespace runtime
