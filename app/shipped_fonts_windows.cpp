// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shipped_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace app::startup {

// Registers the fonts shipped beside the program and makes one of their families the substitute
// for the two faces the window asks for. It leaves Qt's font settings untouched when Verdana is
// present or no family could be loaded.
bool UseShippedFontsWhereMissing() {
    if (QFontDatabase::hasFamily(QStringLiteral("Verdana")))
        return false;
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    QString family;
    for (const QString& file : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const QStringList families = QFontDatabase::applicationFontFamilies(
            QFontDatabase::addApplicationFont(folder.filePath(file)));
        // Files come in name order and the first family found wins; a file that fails to load
        // yields an empty list and is passed over.
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    if (family.isEmpty())
        return false;
    // Substitutes are looked at only for a face the system lacks.
    for (const QString& face : {QStringLiteral("Verdana"), QStringLiteral("MS Sans Serif")})
        QFont::insertSubstitution(face, family);
    return true;
}

}  // namespace app::startup
