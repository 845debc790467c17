#pragma once

#include <QColor>

// The colours the C++ side of the window picks itself; the rest live in Theme.qml.
namespace tessaline::ui::colors {

inline const QColor green{0xFF4CAF50u};
inline const QColor orange{0xFFFF9800u};
inline const QColor error{0xFFF44336u};

}  // namespace tessaline::ui::colors
