#pragma once

class QQmlEngine;

namespace tessaline::ui {

class HomeScreenViewModel;

// Makes the window's C++ side known to QML (import Tessaline 1.0): the singletons HomeScreen (the
// view model), Icons and Fonts, the QrCode item, and the "appicon" image provider on `engine`.
// The application font becomes "Segoe UI" where it is installed, else a sans-serif that Debian
// ships. Call once per engine; the view model must outlive it.
void registerUi(QQmlEngine& engine, HomeScreenViewModel& viewModel);

}  // namespace tessaline::ui
