#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <vector>

namespace tessaline::ui {

// A QR code drawn module by module from the generator's matrix: square modules in `color` on
// a transparent ground (the white box it sits in shows through), a quiet margin of `margin` units on every side, module edges on whole device pixels so
// neighbouring modules meet without gaps or blur. Error correction level L, the smallest version
// that holds the text.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal margin() const { return margin_; }
    void setMargin(qreal margin);
    // Modules per side (0 when the text cannot be encoded).
    int modules() const { return size_; }

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void colorChanged();
    void marginChanged();

private:
    QString text_;
    QColor color_{Qt::black};
    qreal margin_ = 10;
    int size_ = 0;
    std::vector<bool> dark_;
};

}  // namespace tessaline::ui
