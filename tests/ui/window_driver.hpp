#pragma once
// Driving the real window in tests: finding its items, clicking them as a user does, keeping
// renders as artefacts and reading QR codes back from them.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>

class WindowDriver {
public:
    WindowDriver() = default;
    WindowDriver(QQuickWindow* window, QString artifacts) : window_(window), artifacts_(std::move(artifacts)) {}

    QQuickItem* item(const QString& name) const {
        // Popups draw their items on the window's overlay, but they stay the popup's children.
        return window_->findChild<QQuickItem*>(name, Qt::FindChildrenRecursively);
    }

    // The first shown item of that name, found through the item tree: the delegates of a Repeater
    // or a list have no QObject parent, so item() does not see them.
    QQuickItem* shownItem(const QString& name) const {
        QList<QQuickItem*> pending{window_->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* next = pending.takeFirst();
            if (!next->isVisible()) continue;
            if (next->objectName() == name) return next;
            pending.append(next->childItems());
        }
        return nullptr;
    }

    // Whether the click could land: the item exists and is shown.
    bool click(QQuickItem* target) const {
        if (!target || !target->isVisible()) return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    // Renders the window as it is now and keeps it as an artefact.
    QImage shoot(const QString& name) const {
        QTest::qWait(300);  // let animations settle
        const QImage image = window_->grabWindow();
        const QString path = pathOf(name);
        if (!image.save(path)) qWarning("cannot write %s", qPrintable(path));
        return image;
    }

    // Scrolls the page (the Flickable "pageArea") as a user does, until the end of `target` is at
    // the bottom of the view: the Home page's last card is the links one only while no text came.
    void scrollToEndOf(QQuickItem* target, qreal margin = 48) const {
        auto* area = item("pageArea");
        if (!area || !target) return;
        auto* content = area->property("contentItem").value<QQuickItem*>();
        const qreal bottom = target->mapToItem(content, QPointF(0, target->height())).y() + margin;
        const qreal most = std::max(0.0, area->property("contentHeight").toReal() - area->height());
        area->setProperty("contentY", std::clamp(bottom - area->height(), 0.0, most));
        QTest::qWait(100);
    }

    QString pathOf(const QString& name) const { return QDir(artifacts_).filePath(name + ".png"); }

    static QString decodeQr(const QString& png) {
        QProcess zbar;
        zbar.start("zbarimg", {"--nodbus", "-q", "--raw", "-Sbinary", png});
        if (!zbar.waitForFinished(20000)) return "<zbarimg did not finish>";
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }

private:
    QQuickWindow* window_ = nullptr;
    QString artifacts_;
};
