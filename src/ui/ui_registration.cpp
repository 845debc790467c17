/*
 * Registers the QML types once per process, while the view model pointer and the image provider
 * are set on every call. The singleton factories capture nothing: they read their objects from one
 * static holder when an engine first asks for a singleton. An engine therefore gets the view model
 * that is current at that moment, not the one from the first registration.
 */
#include "ui/ui_registration.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>

#include "ui/app_icon_provider.hpp"
#include "ui/home_screen_view_model.hpp"
#include "ui/log_list_model.hpp"
#include "ui/material_icons.hpp"
#include "ui/qr_code_item.hpp"

namespace tessaline::ui {

namespace {

// The text fonts of the window.
class Fonts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)

public:
    // Both families are chosen once, which is why the properties can be CONSTANT. Order decides:
    // with just "Noto Sans" and "DejaVu Sans" installed, `family` is "Noto Sans". The font
    // database needs the QGuiApplication to exist already.
    Fonts()
        : family_(firstInstalled({"Segoe UI", "Open Sans", "Noto Sans", "DejaVu Sans"}, QFontDatabase::GeneralFont)),
          monospaceFamily_(firstInstalled({"Consolas", "DejaVu Sans Mono", "Liberation Mono"}, QFontDatabase::FixedFont)) {}
    QString family() const { return family_; }
    QString monospaceFamily() const { return monospaceFamily_; }

private:
    // The first of `candidates` that is installed, else the system's font of that kind.
    static QString firstInstalled(std::initializer_list<const char*> candidates, QFontDatabase::SystemFont kind) {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : candidates)
            if (installed.contains(QString::fromLatin1(candidate))) return QString::fromLatin1(candidate);
        return QFontDatabase::systemFont(kind).family();
    }

    QString family_;
    QString monospaceFamily_;
};

struct Registered {
    HomeScreenViewModel* viewModel = nullptr;
    MaterialIcons* icons = nullptr;
    Fonts* fonts = nullptr;
};

Registered& registered() {
    static Registered instance;
    return instance;
}

template <typename T>
QObject* keptByCpp(T* object) {
    // An engine takes ownership of what a singleton factory returns unless told otherwise, and
    // would delete it when it ends. These objects are shared between engines or belong to the
    // caller.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

}  // namespace

void registerUi(QQmlEngine& engine, HomeScreenViewModel& viewModel) {
    Registered& current = registered();
    // Replaced on each call, outside the block below, so that the factories don't hand a later
    // engine an earlier view model.
    current.viewModel = &viewModel;
    if (!current.icons) {
        // Made once per process and kept: every engine shares them.
        current.icons = new MaterialIcons(qGuiApp);
        current.fonts = new Fonts;
        // The application becomes the parent and deletes the object at its own end.
        current.fonts->setParent(qGuiApp);
        QFont font(current.fonts->family());
        font.setPixelSize(14);
        QGuiApplication::setFont(font);
        qmlRegisterSingletonType<HomeScreenViewModel>("Tessaline", 1, 0, "HomeScreen",
                                                      [](QQmlEngine*, QJSEngine*) { return keptByCpp(registered().viewModel); });
        qmlRegisterSingletonType<MaterialIcons>("Tessaline", 1, 0, "Icons",
                                                [](QQmlEngine*, QJSEngine*) { return keptByCpp(registered().icons); });
        qmlRegisterSingletonType<Fonts>("Tessaline", 1, 0, "Fonts",
                                        [](QQmlEngine*, QJSEngine*) { return keptByCpp(registered().fonts); });
        qmlRegisterType<QrCodeItem>("Tessaline", 1, 0, "QrCode");
        // QML may name the type, for instance for its enums, but creating one there fails with
        // this text.
        qmlRegisterUncreatableType<LogListModel>("Tessaline", 1, 0, "LogListModel", "made by the view model");
    }
    // The engine owns the provider it is given, so each engine gets a new one.
    engine.addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
}

}  // namespace tessaline::ui

#include "ui_registration.moc"
