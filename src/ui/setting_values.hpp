#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "core/sharing_config.hpp"

namespace tessaline::ui {

// The settings of `visitSettings` by name, as QML reads them: the kept ones from `running` while
// the servers run, the rest (and all of them while stopped) from `config`.
QVariantMap settingValues(const SharingConfig& config, const std::optional<SharingConfig>& running = std::nullopt);

// Sets the setting `name` of `config` to `value`. False, with `config` as it was, when there is no
// such setting or the value does not fit it (a port out of range, say).
bool setSettingValue(SharingConfig& config, const QString& name, const QVariant& value);

}  // namespace tessaline::ui
