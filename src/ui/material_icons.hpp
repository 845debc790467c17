#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace tessaline::ui {

// Icons by name from the bundled Material icon font: the glyph text to draw with the font family
// `family`. Names the font lacks fall back to their closest glyph (an "_outlined" form to its
// plain form); an unknown name gives an empty text.
class MaterialIcons : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    explicit MaterialIcons(QObject* parent = nullptr);

    QString family() const { return family_; }
    Q_INVOKABLE QString glyph(const QString& name) const;
    // The name whose glyph is drawn for `name` (itself when the font has it).
    Q_INVOKABLE QString resolvedName(const QString& name) const;

private:
    QString family_;
    QHash<QString, char32_t> codePoints_;
};

}  // namespace tessaline::ui
