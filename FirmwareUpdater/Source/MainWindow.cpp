/*
 * Ties together a loaded container, a camera listing run by a worker thread, and the upload. The
 * worker's signals add rows through DeviceFound and finish in EnumerationThreadFinished, which
 * gives the controls back. The package, the selection mode and m_bPackageChanged are shared by
 * both paths: a package opened or a mode changed during a listing is applied to the rows already
 * in the model and to cameras still arriving. Upload does nothing while a listing runs, and has
 * the cameras listed again after its dialog closes.
 */
#include "MainWindow.h"

#include "DeviceListDelegate.h"
#include "DeviceListModel.h"
#include "FormStyle.h"
#include "GuiGuard.h"
#include "InfoDialog.h"
#include "PasswordDialog.h"
#include "UpdaterTexts.h"
#include "UploadDialog.h"

#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwareParser/FirmwarePackageParser.h"
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/System/StaticData.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>

#include <boost/make_shared.hpp>

#include <set>
#include <vector>

namespace {
const char* const kMainWindowContext = "MainWindow";

QString MainWindowTr(const char* text)
{
    return Updater::Tr(kMainWindowContext, text);
}

// Modal; returns the button pressed, as QMessageBox::exec does.
int ShowBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    QMessageBox box(icon, Updater::MessageTitle(), text, buttons);
    return box.exec();
}

// Tells whether a row can be uploaded: it has compatible sets, one is selected, and that selection
// leads to a real set. Upload relies on this and follows the same pointers without checking them
// again, so the two must change together.
bool Qualifies(const DeviceItemPtr& item)
{
    if (!item)
        return false;
    const FirmwareSelection& selection = item->GetFirmwareSelection();
    if (!selection.HasCompatibleFirmwareSets() || !selection.HasSelectedFirmwareSet())
        return false;
    const FirmwareSelection::FirmwareSetInfoPtr info = selection.GetSelectedFirmwareSet();
    return info && info->GetFirmwareSet();
}
} // namespace

MainWindow::MainWindow(KPX::LrxAPI::LorixSystem& system, const char* containerFile, QWidget* parent,
                       Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      m_System(system),
      m_bCloseRequested(false),
      m_SelectionMode(SelectUpdates),
      m_pDeviceListModel(nullptr),
      m_bPackageChanged(false)
{
    m_pFirmwareManager = boost::make_shared<KPX::FirmwareTools::FirmwareManager::FirmwareManager>();
    // The manager must exist first, since the thread is given it and shares its ownership.
    m_pEnumerationThread = boost::make_shared<EnumerationThread>(m_System, m_pFirmwareManager);
    // Signals emitted in the worker are queued to this window, and Qt can queue an argument only
    // if its type is registered under the name used in the signal.
    qRegisterMetaType<DeviceItemPtr>("DeviceItemPtr");
    connect(m_pEnumerationThread.get(), SIGNAL(finished()), this, SLOT(EnumerationThreadFinished()));
    connect(m_pEnumerationThread.get(), SIGNAL(ProgressChanged(double)), this, SLOT(EnumerationProgressChanged(double)));
    connect(m_pEnumerationThread.get(), SIGNAL(DeviceFound(DeviceItemPtr)), this, SLOT(DeviceFound(DeviceItemPtr)));
    m_Form.setupUi(this);
    m_Form.m_pEnumerationProgressBar->hide();
    m_Form.m_pEnumerationLabel->hide();
    m_Form.m_pEnumerationIconLabel->hide();
    setWindowTitle(Updater::Tr("MainWindow", "Lorix Firmware Updater") + " " + Updater::kUpdaterVersion);
    FitLogo();
    // Delegate and model are children of the window, so Qt deletes them with it.
    m_Form.m_pDeviceTableView->setItemDelegate(new DeviceListDelegate(this));
    m_pDeviceListModel = new DeviceListModel(this);
    connect(m_pDeviceListModel, SIGNAL(DeviceItemsChanged()), this, SLOT(DeviceItemsChanged()));
    m_Form.m_pDeviceTableView->setModel(m_pDeviceListModel);
    // Must come after the model, the thread and the form are in place, because OpenFile uses all
    // three even when it fails. Loading before the first listing also means a load error is shown
    // before the listing begins.
    if (containerFile)
        OpenFile(QString::fromLocal8Bit(containerFile));
    StartEnumeration();
}

MainWindow::~MainWindow()
{
    // The thread's destructor aborts and waits; what it has not delivered to
    // this window yet dies with it.
    m_pEnumerationThread.reset();
    m_pFirmwarePackage.reset();
    m_pFirmwareManager.reset();
}

// Scales the logo to fit the label with its proportions kept and centres it on a transparent
// canvas of the label's size. A 400x100 image in a 200x100 label has ratio 4 against 2, so the
// width decides: 200x50, drawn 25 pixels down. A 100x100 image has ratio 1, so the height decides:
// 100x100, drawn 50 pixels in.
void MainWindow::FitLogo()
{
    const QPixmap image(":/MainWindow/Logo.png");
    QLabel* label = m_Form.m_pLogoLabel;
    // A missing image or a label without area would lead to a division by zero below; the label is
    // then left as it is.
    if (image.isNull() || label->width() <= 0 || label->height() <= 0 || image.height() <= 0)
        return;
    const double labelRatio = static_cast<double>(label->width()) / label->height();
    const double imageRatio = static_cast<double>(image.width()) / image.height();
    int width, height;
    if (imageRatio >= labelRatio) {
        width = label->width();
        height = static_cast<int>(label->width() / imageRatio);
    } else {
        height = label->height();
        width = static_cast<int>(label->height() * imageRatio);
    }
    QPixmap canvas(label->size());
    // A new pixmap's content is undefined, so it is cleared before the logo is drawn on it.
    canvas.fill(QColor(0, 0, 0, 0));
    QPainter painter(&canvas);
    painter.drawPixmap((canvas.width() - width) / 2, (canvas.height() - height) / 2,
                       image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The painter must let go of the canvas before the label takes it.
    painter.end();
    label->setPixmap(canvas);
}

void MainWindow::OpenButtonClicked()
{
    Updater::RunGuarded([&] {
        QFileDialog dialog(this, MainWindowTr("Open firmware container file..."), QString(),
                           MainWindowTr("Firmware container files (*.lfx);;All files (*.*)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Starts at the file loaded last, if there is one.
        dialog.selectFile(m_Form.m_pFileNameLineEdit->text());
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QStringList files = dialog.selectedFiles();
        if (files.size() == 1)
            OpenFile(files.front());
        else
            ShowBox(QMessageBox::Warning, MainWindowTr("Please select a single file only."));
    });
}

// Replaces the package only after the new container was read, so an unreadable file leaves the
// earlier package, its name and the rows' choices in place. Failures are collected as text and
// shown after the try block; none of those caught there reach the caller.
void MainWindow::OpenFile(const QString& fileName)
{
    QString failure;
    try {
        const boost::shared_ptr<const KPX::FirmwareTools::KeySettings> keys =
            KPX::FirmwareTools::KeySettings::GetCurrent();
        // Verifies the container and reads it, its descriptions capped before
        // they are inflated.
        KPX::FirmwareTools::FirmwareParser::FirmwarePackageParser packageParser;
        const boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package =
            packageParser.ReadContainer(fileName.toLocal8Bit().toStdString(), keys->GetPublicKey());
        if (!package)
            throw Updater::Failure(kMainWindowContext, "Could not parse firmware container file.");
        m_pFirmwarePackage = package;
        m_Form.m_pFileNameLineEdit->setText(fileName);
        // From here on there is a package, which InfoDialog demands.
        m_Form.m_pInfoButton->setEnabled(true);
        // Cameras still arriving from a running listing may carry a choice made without this
        // package; the flag makes DeviceFound choose anew. Update does the same for the rows
        // already listed.
        m_bPackageChanged = true;
        m_pDeviceListModel->Update(m_pFirmwareManager, m_pFirmwarePackage, m_SelectionMode);
        UpdateUploadButton();
        return;
    } catch (const KPX::System::Exception& e) {
        failure = MainWindowTr("Could not load firmware container file (Reason: %1)").arg(Updater::FromLibrary(e.ToString()));
    } catch (...) {
        failure = MainWindowTr("Unknown error while loading firmware container file.");
    }
    UpdateUploadButton();
    ShowBox(QMessageBox::Critical, failure);
}

// Begins a run and puts the form into its listing state; EnumerationThreadFinished undoes that.
// Start comes first, so if it throws, the old rows and the button stay as they were. Callers make
// sure that no run is active.
void MainWindow::StartEnumeration()
{
    m_pEnumerationThread->Start();
    m_pDeviceListModel->Clear();
    m_Form.m_pEnumerateButton->setText(MainWindowTr("Abort updating camera list"));
    m_Form.m_pEnumerateButton->setIcon(QIcon(":/MainWindow/Abort.png"));
    m_Form.m_pEnumerationProgressBar->setValue(0);
    m_Form.m_pEnumerationProgressBar->show();
    m_Form.m_pEnumerationLabel->setText(MainWindowTr("Updating camera list..."));
    m_Form.m_pEnumerationLabel->show();
    m_Form.m_pEnumerationIconLabel->hide();
    m_Form.m_pUploadButton->setEnabled(false);
    // A new run starts with the present package and mode, so only changes made after this point
    // need to be caught up in DeviceFound.
    m_bPackageChanged = false;
}

void MainWindow::AbortEnumeration()
{
    Updater::RunGuarded([&] {
        std::unique_lock<std::recursive_mutex> locker(m_pEnumerationThread->GetMutex());
        if (m_pEnumerationThread->IsRunning())
            m_pEnumerationThread->Abort();
        m_Form.m_pEnumerateButton->setEnabled(false);
    });
}

void MainWindow::EnumerateButtonClicked()
{
    Updater::RunGuarded([&] {
        // Held across the test and the action that depends on it. The same button starts or
        // aborts, depending on whether a run is active.
        std::unique_lock<std::recursive_mutex> locker(m_pEnumerationThread->GetMutex());
        if (m_pEnumerationThread->IsRunning()) {
            m_pEnumerationThread->Abort();
            // An abort takes effect only when the worker ends, so the button stays off until
            // EnumerationThreadFinished turns it on again.
            m_Form.m_pEnumerateButton->setEnabled(false);
        } else {
            StartEnumeration();
        }
    });
}

void MainWindow::EnumerationProgressChanged(double dProgress)
{
    Updater::ShowFraction(m_Form.m_pEnumerationProgressBar, dProgress);
}

void MainWindow::DeviceFound(DeviceItemPtr pDeviceItem)
{
    if (!pDeviceItem)
        return;
    Updater::RunGuarded([&] {
        FirmwareSelection& selection = pDeviceItem->GetFirmwareSelection();
        // Chooses here only if needed: the package or mode changed since the run began, or the
        // camera came without compatible sets. Otherwise the choice it arrived with stands.
        if (m_pFirmwarePackage && (m_bPackageChanged || !selection.HasCompatibleFirmwareSets())) {
            const boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> info = pDeviceItem->GetDeviceInfo();
            if (info) {
                try {
                    selection.SetCompatibleFirmwareSets(
                        m_pFirmwareManager->GetCompatibleFirmwareSets(info, m_pFirmwarePackage));
                    selection.SetSelectedFirmwareSet(m_SelectionMode);
                } catch (...) {
                    // The camera is listed without a choice (its installed
                    // firmware is unknown, for instance); the others go on.
                }
            }
        }
        // Outside the inner try, so a camera whose firmware could not be matched still gets a row.
        m_pDeviceListModel->Add(pDeviceItem);
    });
}

void MainWindow::EnumerationThreadFinished()
{
    Updater::RunGuarded([&] {
        std::unique_lock<std::recursive_mutex> locker(m_pEnumerationThread->GetMutex());
        // A new run may already have begun; its own end reports it.
        if (m_pEnumerationThread->IsRunning())
            return;
        const int result = m_pEnumerationThread->GetResult();
        const QString info = result != 0 ? m_pEnumerationThread->GetInfo() : QString();
        // Result and text are copied by now, so the worker's mutex need not be held while the form
        // changes.
        locker.unlock();
        m_Form.m_pEnumerateButton->setText(MainWindowTr("Update camera list"));
        m_Form.m_pEnumerateButton->setIcon(QIcon(":/MainWindow/Refresh.png"));
        m_Form.m_pEnumerationProgressBar->hide();
        m_Form.m_pEnumerationLabel->hide();
        m_Form.m_pEnumerateButton->setEnabled(true);
        UpdateUploadButton();
        // 1 is shown with the warning icon and 2 with the error icon; after other results the
        // label stays hidden.
        if (result == 1 || result == 2) {
            m_Form.m_pEnumerationLabel->setText(info);
            m_Form.m_pEnumerationLabel->show();
            m_Form.m_pEnumerationIconLabel->setPixmap(
                QPixmap(result == 1 ? ":/MainWindow/Warning.png" : ":/MainWindow/Error.png"));
            m_Form.m_pEnumerationIconLabel->show();
        }
    });
    // Completes a close that closeEvent had put off. It stands outside the guarded work, so an
    // error while updating the form cannot swallow the request.
    if (m_bCloseRequested && !m_pEnumerationThread->IsRunning())
        close();
}

// The mode is remembered even without a package, so OpenFile applies it to the next one loaded.
void MainWindow::SetSelectedFirmwareSets(SelectionMode mode)
{
    const SelectionMode previous = m_SelectionMode;
    m_SelectionMode = mode;
    if (m_pFirmwarePackage) {
        // Cameras found later in a running listing were matched under the old mode, so DeviceFound
        // has to choose again for them.
        if (mode != previous)
            m_bPackageChanged = true;
        // Runs for an unchanged mode too, so pressing the same button again applies it to the rows
        // once more.
        m_pDeviceListModel->Update(m_pFirmwareManager, m_pFirmwarePackage, mode);
    }
}

void MainWindow::SelectUpdatesButtonClicked()
{
    Updater::RunGuarded([&] { SetSelectedFirmwareSets(SelectUpdates); });
}

void MainWindow::ClearSelectionButtonClicked()
{
    Updater::RunGuarded([&] { SetSelectedFirmwareSets(ClearSelection); });
}

bool MainWindow::HasUploads() const
{
    for (const DeviceItemPtr& item : m_pDeviceListModel->GetDeviceItems()) {
        // Guarded per row: one that throws counts as not ready and does not hide a later one that
        // is.
        try {
            if (Qualifies(item))
                return true;
        } catch (...) {
        }
    }
    return false;
}

void MainWindow::UpdateUploadButton()
{
    m_Form.m_pUploadButton->setEnabled(HasUploads() && !m_pEnumerationThread->IsRunning());
}

void MainWindow::DeviceItemsChanged()
{
    Updater::RunGuarded([&] { UpdateUploadButton(); });
}

void MainWindow::UploadButtonClicked()
{
    Updater::RunGuarded([&] { Upload(); });
}

void MainWindow::Upload()
{
    // The rows change under a running listing; the button is off meanwhile,
    // and a click that still arrives is ignored.
    if (m_pEnumerationThread->IsRunning())
        return;
    // Starts with the default keys and grows with each password entered below, so a key that also
    // opens a later camera's firmware is not asked for twice.
    std::set<std::vector<unsigned char>> keys = KPX::FirmwareTools::DefaultKeys::DefaultKeys::Get();
    std::vector<DeviceItemPtr> rows;
    for (const DeviceItemPtr& item : m_pDeviceListModel->GetDeviceItems()) {
        if (!Qualifies(item))
            continue;
        const boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set =
            item->GetFirmwareSelection().GetSelectedFirmwareSet()->GetFirmwareSet();
        if (set->HasEncryption()) {
            const KPX::FirmwareTools::FirmwarePackage::Encryption encryption = set->GetEncryption();
            bool settled = false;
            // One fitting key is enough; only when none fits is the user asked.
            for (const std::vector<unsigned char>& key : keys) {
                if (encryption.IsKeyValid(key)) {
                    settled = true;
                    break;
                }
            }
            if (!settled) {
                PasswordDialog dialog(item, this);
                const int result = dialog.exec();
                // Skipping leaves out this camera only.
                if (result == PasswordDialog::Skipped)
                    continue;
                // Any other answer without a key ends the whole upload, including cameras already
                // gathered. Nothing has been sent yet at this point.
                if (result != PasswordDialog::KeyEntered)
                    return;
                // The complete set goes to the upload dialog, which is not told which key belongs
                // to which camera.
                keys.insert(dialog.GetKey());
            }
        }
        rows.push_back(item);
    }
    // Reached when no row qualifies or when each one that did was skipped.
    if (rows.empty()) {
        ShowBox(QMessageBox::Information, MainWindowTr("No more cameras available for update."));
        return;
    }
    QMessageBox confirm(QMessageBox::NoIcon, Updater::MessageTitle(),
                        MainWindowTr("Do not unplug any cameras during the update process!\nPlease click OK to start the "
                           "update process."),
                        QMessageBox::Ok | QMessageBox::Cancel);
    confirm.setIconPixmap(QPixmap(":/MainWindow/Stop.png").scaledToWidth(64, Qt::SmoothTransformation));
    if (confirm.exec() != QMessageBox::Ok)
        return;
    {
        // The block ends the dialog's life before the cameras are listed again.
        UploadDialog dialog(m_pFirmwareManager, rows, keys, this);
        dialog.exec();
    }
    // The cameras run new firmware now: read them again instead of showing
    // what was read before the upload.
    m_pEnumerationThread->ForgetCameras();
    std::unique_lock<std::recursive_mutex> locker(m_pEnumerationThread->GetMutex());
    if (!m_pEnumerationThread->IsRunning())
        StartEnumeration();
}

void MainWindow::InfoButtonClicked()
{
    Updater::RunGuarded([&] {
        // Throws without a package, which the guard turns into a message box.
        InfoDialog dialog(m_pFirmwarePackage, this);
        dialog.exec();
    });
}

// While a listing runs, the window aborts it and stays open. The flag then lets
// EnumerationThreadFinished call close() again, and that second event finds no run and is
// accepted. Closing is thus delayed without blocking the GUI thread.
void MainWindow::closeEvent(QCloseEvent* event)
{
    try {
        std::unique_lock<std::recursive_mutex> locker(m_pEnumerationThread->GetMutex());
        if (m_pEnumerationThread->IsRunning()) {
            m_pEnumerationThread->Abort();
            m_Form.m_pEnumerateButton->setEnabled(false);
            event->ignore();
            m_bCloseRequested = true;
            return;
        }
    } catch (...) {
        // Closing goes on: the destructor waits for the thread.
    }
    event->accept();
}
