/*
 * Runs an upload on a worker thread and shows its progress and messages in a dialog. The
 * constructor connects the thread's signals and starts it, and the slots then update the form.
 * Closing takes two steps while the upload runs: the first reject asks for an abort, and a later
 * one, once the thread is no longer running, waits for it and closes.
 */
#include "UploadDialog.h"

#include "FormStyle.h"
#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"

namespace {

} // namespace

UploadDialog::UploadDialog(boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                           const std::vector<DeviceItemPtr>& items, const std::set<std::vector<unsigned char>>& keys,
                           QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), m_UploadThread(manager, items, keys)
{
    m_Form.setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The connections come before Start, so no early message is missed. Signals emitted on the
    // worker thread are queued and handled in the dialog's thread, where widgets may be touched.
    connect(&m_UploadThread, SIGNAL(finished()), this, SLOT(UploadThreadFinished()));
    connect(&m_UploadThread, SIGNAL(ProgressChanged(double, double)), this, SLOT(ProgressChanged(double, double)));
    connect(&m_UploadThread, SIGNAL(MessageNotified(int, QString)), this, SLOT(MessageNotified(int, QString)));
    // Held until the constructor returns, so any step the worker takes under this mutex waits
    // until then.
    std::unique_lock<std::recursive_mutex> locker(m_UploadThread.GetMutex());
    m_UploadThread.Start();
}

UploadDialog::~UploadDialog() = default;

void UploadDialog::ProgressChanged(double dCurrentProgress, double dOverallProgress)
{
    Updater::ShowFraction(m_Form.m_pCurrentProgressBar, dCurrentProgress);
    Updater::ShowFraction(m_Form.m_pOverallProgressBar, dOverallProgress);
}

// Types 1, 2 and 3 choose the warning, error and success icons; other values fall back to the info
// icon. The list takes ownership of the new item.
void UploadDialog::MessageNotified(int nMessageType, QString strHint)
{
    const char* icon = ":/MainWindow/Info.png";
    switch (nMessageType) {
    case 1:
        icon = ":/MainWindow/Warning.png";
        break;
    case 2:
        icon = ":/MainWindow/Error.png";
        break;
    case 3:
        icon = ":/MainWindow/Success.png";
        break;
    default:
        break;
    }
    m_Form.m_pLoggingWidget->addItem(new QListWidgetItem(QIcon(icon), strHint));
    m_Form.m_pLoggingWidget->scrollToBottom();
}

void UploadDialog::UploadThreadFinished()
{
    // Needed after an abort, because reject has disabled the button by then.
    m_Form.m_pCloseButton->setEnabled(true);
    m_Form.m_pCloseButton->setIcon(QIcon(":/MainWindow/Close.png"));
    m_Form.m_pCloseButton->setText(Updater::Tr("UploadDialog", "Close"));
}

// Escape and the window's close button arrive here too, so they cannot close the dialog during an
// upload either.
void UploadDialog::reject()
{
    std::unique_lock<std::recursive_mutex> locker(m_UploadThread.GetMutex());
    if (m_UploadThread.IsRunning()) {
        try {
            m_UploadThread.Abort();
        } catch (...) {
            // Not running any more: the next reject closes.
        }
        // Prevents repeated abort clicks; UploadThreadFinished enables the button again.
        m_Form.m_pCloseButton->setEnabled(false);
        return;
    }
    // Released before waiting: a worker that still needs the mutex to finish would otherwise
    // block, and wait() would never return.
    locker.unlock();
    // The worker has set its state idle; let it return before the dialog (and
    // with it the thread object) can go.
    m_UploadThread.wait();
    done(QDialog::Rejected);
}
