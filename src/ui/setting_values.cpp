/*
 * Converts between the typed fields of SharingConfig and the QVariants that QML handles. Both
 * public functions walk visitSettings, which hands over each setting's name and member pointer,
 * and the field's type then picks the matching toVariant or fromVariant overload. A field of a new
 * type therefore needs an overload of each.
 */
#include "ui/setting_values.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace tessaline::ui {

namespace {

QVariant toVariant(bool value) { return value; }
QVariant toVariant(unsigned short value) { return static_cast<int>(value); }
QVariant toVariant(std::int64_t value) { return QVariant::fromValue<qint64>(value); }
QVariant toVariant(const std::string& value) { return QString::fromStdString(value); }
// An unset field becomes an invalid QVariant, which stays distinct from an empty string.
QVariant toVariant(const std::optional<std::string>& value) {
    return value ? QVariant(QString::fromStdString(*value)) : QVariant();
}

bool fromVariant(const QVariant& value, bool& field) {
    if (!value.canConvert<bool>()) return false;
    field = value.toBool();
    return true;
}
bool fromVariant(const QVariant& value, std::int64_t& field) {
    bool isNumber = false;
    const qint64 number = value.toLongLong(&isNumber);
    if (!isNumber) return false;
    field = number;
    return true;
}
// Reads into 64 bits and checks the range before narrowing. With a 16-bit unsigned short, 70000 is
// refused; a bare cast would store 4464.
bool fromVariant(const QVariant& value, unsigned short& field) {
    std::int64_t number = 0;
    if (!fromVariant(value, number) || number < 0 || number > std::numeric_limits<unsigned short>::max()) return false;
    field = static_cast<unsigned short>(number);
    return true;
}
bool fromVariant(const QVariant& value, std::string& field) {
    if (!value.canConvert<QString>()) return false;
    field = value.toString().toStdString();
    return true;
}
// An empty or missing value clears the field.
bool fromVariant(const QVariant& value, std::optional<std::string>& field) {
    if (value.isNull() || value.toString().isEmpty()) {
        field.reset();
        return true;
    }
    std::string text;
    if (!fromVariant(value, text)) return false;
    field = std::move(text);
    return true;
}

}  // namespace

QVariantMap settingValues(const SharingConfig& config, const std::optional<SharingConfig>& running) {
    QVariantMap values;
    visitSettings([&](const char* name, auto field, WhileSharing whileSharing) {
        // Settings marked as kept show what the servers were started with, even if config has been
        // edited since.
        const SharingConfig& from = running && whileSharing == WhileSharing::kept ? *running : config;
        values.insert(QString::fromLatin1(name), toVariant(from.*field));
    });
    return values;
}

bool setSettingValue(SharingConfig& config, const QString& name, const QVariant& value) {
    bool set = false;
    visitSettings([&](const char* settingName, auto field, WhileSharing) {
        if (set || name != QLatin1String(settingName)) return;
        // The copy gives `converted` the field's own type and leaves config untouched if the
        // conversion fails. Once one setting has been set, the remaining visits return at once.
        auto converted = config.*field;
        if (!fromVariant(value, converted)) return;
        config.*field = std::move(converted);
        set = true;
    });
    return set;
}

}  // namespace tessaline::ui
