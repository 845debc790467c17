#include "ui/qr_code_item.hpp"

#include <QPainter>
#include <QQuickWindow>
#include <cmath>
#include <qrcodegen.hpp>

namespace tessaline::ui {

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    // The white behind the modules is the box the code sits in (rounded, bordered).
    setFillColor(Qt::transparent);
}

void QrCodeItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    size_ = 0;
    dark_.clear();
    try {
        using qrcodegen::QrCode;
        const QByteArray utf8 = text.toUtf8();
        const auto segments = qrcodegen::QrSegment::makeSegments(utf8.constData());
        // Level L exactly: the generator may not raise it even when a higher one would fit.
        const QrCode code = QrCode::encodeSegments(segments, QrCode::Ecc::LOW, QrCode::MIN_VERSION,
                                                   QrCode::MAX_VERSION, -1, false);
        size_ = code.getSize();
        dark_.resize(static_cast<std::size_t>(size_ * size_));
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) dark_[static_cast<std::size_t>(y * size_ + x)] = code.getModule(x, y);
    } catch (const qrcodegen::data_too_long&) {
        // Too long for any version: the item stays white.
    }
    emit textChanged();
    update();
}

void QrCodeItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void QrCodeItem::setMargin(qreal margin) {
    if (qFuzzyCompare(margin, margin_)) return;
    margin_ = margin;
    emit marginChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter) {
    if (size_ == 0) return;
    // Work in device pixels: each module edge is rounded to a whole pixel, so modules share
    // edges exactly (no seams, no half-covered pixels).
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    painter->save();
    painter->scale(1.0 / scale, 1.0 / scale);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const qreal side = std::min(width(), height()) - 2 * margin_;
    if (side <= 0) {
        painter->restore();
        return;
    }
    const qreal origin = margin_ * scale;
    const qreal step = side * scale / size_;
    const auto edge = [&](int module) { return static_cast<int>(std::lround(origin + module * step)); };
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
            if (!dark_[static_cast<std::size_t>(y * size_ + x)]) continue;
            painter->fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)), color_);
        }
    }
    painter->restore();
}

}  // namespace tessaline::ui
