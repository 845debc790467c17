/*
 * Loads the icon font and its name table once, in the constructor, and afterwards answers lookups
 * from codePoints_. The glyph method goes through resolvedName, so both agree on the fallback.
 */
#include "ui/material_icons.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QTextStream>
#include <iostream>

namespace tessaline::ui {

MaterialIcons::MaterialIcons(QObject* parent) : QObject(parent) {
    const int font = QFontDatabase::addApplicationFont(":/fonts/MaterialIcons-Regular.ttf");
    const QStringList families = QFontDatabase::applicationFontFamilies(font);
    // A font that fails to load yields no families; the fixed name then lets an installed font of
    // that name serve.
    family_ = families.isEmpty() ? QStringLiteral("Material Icons") : families.first();

    // One "name codepoint" pair per line, made at build time from the font's own table.
    QFile table(":/fonts/material-icons-codepoints.txt");
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::cout << "Icon table missing from the program's resources" << std::endl;
        // The map stays empty, so every lookup gives an empty text.
        return;
    }
    QTextStream lines(&table);
    QString name;
    QString hex;
    while (!lines.atEnd()) {
        lines >> name >> hex;
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        // Pairs whose second word is not hexadecimal are skipped, as is the empty read after a
        // trailing line feed.
        if (ok && !name.isEmpty()) codePoints_.insert(name, static_cast<char32_t>(value));
    }
}

QString MaterialIcons::resolvedName(const QString& name) const {
    if (codePoints_.contains(name)) return name;
    static const QString outlined = QStringLiteral("_outlined");
    if (name.endsWith(outlined)) {
        const QString plain = name.chopped(outlined.size());
        if (codePoints_.contains(plain)) return plain;
    }
    return {};
}

QString MaterialIcons::glyph(const QString& name) const {
    const QString resolved = resolvedName(name);
    if (resolved.isEmpty()) return {};
    const char32_t codePoint = codePoints_.value(resolved);
    // Converting from UCS-4 gives a surrogate pair for code points above U+FFFF.
    return QString::fromUcs4(&codePoint, 1);
}

}  // namespace tessaline::ui
