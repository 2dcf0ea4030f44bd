// Keeps exceptions inside the GUI: slots and Qt virtual functions run their
// work through these, since nothing may leave into Qt's event loop.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace Updater {

// The title of every message box.
QString MessageTitle();
// A modal critical box with the text (no parent).
void ShowCritical(const QString& text);
// Runs work; an exception becomes a critical box with its text (the
// fallback for one without text). Returns false after a failure.
bool RunGuarded(const std::function<void()>& work, const QString& fallback = QString());

} // namespace Updater
