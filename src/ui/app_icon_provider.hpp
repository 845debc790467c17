#pragma once

#include <QQuickImageProvider>

namespace tessaline::ui {

// "image://appicon/<size>": the program's icon, read from assets/ftp.ico beside the program, or
// the copy built into it when that file is missing. A null image when neither decodes.
class AppIconProvider : public QQuickImageProvider {
public:
    AppIconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The icon file's bytes as the window would use them ("" when there are none).
    static QByteArray iconBytes();
    // The image of an icon file closest to `requestedSize` (32 when invalid); null when the
    // bytes are not an icon.
    static QImage decodeIcon(QByteArray bytes, const QSize& requestedSize);
};

}  // namespace tessaline::ui
