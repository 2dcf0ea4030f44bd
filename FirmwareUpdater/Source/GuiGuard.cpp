/*
 * Shows failures as modal boxes and turns exceptions into a false result.
 */
#include "GuiGuard.h"

#include "UpdaterTexts.h"

#include <QMessageBox>

namespace Updater {

QString MessageTitle()
{
    return Tr("QObject", "Lorix Firmware Updater");
}

void ShowCritical(const QString& text)
{
    // RunGuarded calls this from its own handler, so a failing box must not throw again.
    try {
        QMessageBox box(QMessageBox::Critical, MessageTitle(), text, QMessageBox::Ok);
        box.exec();
    } catch (...) {
    }
}

bool RunGuarded(const std::function<void()>& work, const QString& fallback)
{
    try {
        work();
        return true;
    } catch (...) {
        // Must stay inside the handler, while the exception is still current.
        ShowCritical(CurrentErrorText(fallback.isEmpty() ? Tr("QObject", "Unknown error.") : fallback));
        return false;
    }
}

} // namespace Updater
