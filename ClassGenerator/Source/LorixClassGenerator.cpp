/*
 * Drives the main window: it starts the camera API, lists the cameras, reads the features of the
 * selected one and runs the generator of the current options tab. The handlers share m_cameras,
 * whose order matches the list rows, m_generators, whose order matches the tabs, and
 * m_featureInfos, filled on selection and consumed by OnRunClicked. UpdateControls decides from
 * this state whether Run is enabled. Texts from the window and the generators reach the message
 * box through Log.
 */
#include "LorixClassGenerator.h"

#include "CppClassGenerator.h"
#include "ErrorCodeToMessage.h"
#include "ListedCamera.h"
#include "TextEditIoDevice.h"

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <new>
#include <stdexcept>

using namespace KPX::LrxAPI;

// The order of the steps matters: the pages must exist before they are connected, the log device
// must be set before anything is logged, and the signals are connected before the settings are
// restored, so that restored values pass through the normal handlers.
LorixClassGenerator::LorixClassGenerator(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_system(LorixSystem::GetInstance())
{
    m_generators.push_back(new CppClassGenerator());
    ui.setupUi(this);
    while (ui.m_twOptions->count() > 0) {
        QWidget* page = ui.m_twOptions->widget(0);
        // removeTab only takes the page out of the tab widget without deleting it, hence the
        // explicit delete. The following pages move down, so index 0 is always the next one.
        ui.m_twOptions->removeTab(0);
        delete page;
    }
    for (ClassGeneratorBase* generator : m_generators) {
        // The window becomes the Qt parent and so deletes the generators. Tabs are added in vector
        // order, because a tab's index is later used as an index into m_generators.
        generator->setParent(this);
        generator->SetupUi(ui.m_twOptions);
        QWidget* page = generator->Widget();
        page->setAutoFillBackground(true);
        ui.m_twOptions->addTab(page, QString::fromLatin1(generator->LanguageName()));
    }
    ui.m_twOptions->setCurrentIndex(0);

    TextEditIoDevice* device = new TextEditIoDevice(ui.m_messages, this);
    m_logStream.setDevice(device);
    m_logStream.setCodec("UTF-8");

    // A QSettings object made without arguments takes its location from these names, so they must
    // be set before the first one is created below.
    QCoreApplication::setOrganizationName(QStringLiteral("Lorix"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("lorix.example"));
    QCoreApplication::setApplicationName(QStringLiteral("LorixClassGenerator"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.6"));
    qApp->setProperty("Description",
                      tr("LorixClassGenerator is a tool to create camera helper classes for any of the Lorix APIs."));
    qApp->setProperty("Copyright", tr("Copyright (c) Lorix. All rights reserved."));

    LrxErrorType code = m_system.Startup();
    if (code == LrxErrorSuccess) {
        m_cameraObserver = new CameraObserver();
        // The smart pointer is what gets registered; the raw pointer is kept only for connecting
        // and disconnecting the signal.
        ICameraListObserverPtr observer(m_cameraObserver);
        code = m_system.RegisterCameraListObserver(observer);
    }
    if (code != LrxErrorSuccess) {
        // The destructor does not run for an object whose constructor throws, so the API has to be
        // shut down here.
        m_system.Shutdown();
        throw std::runtime_error((tr("Cannot start Lorix!\nReason: ") + ErrorCodeToMessage(code)).toLatin1().toStdString());
    }

    connect(ui.m_actionExit, &QAction::triggered, this, &LorixClassGenerator::OnActionExit);
    connect(ui.m_actionAbout, &QAction::triggered, this, &LorixClassGenerator::OnActionAbout);
    connect(ui.m_actionAbout_Qt, &QAction::triggered, this, &LorixClassGenerator::OnActionAboutQt);
    connect(ui.m_btnRefresh, &QPushButton::clicked, this, &LorixClassGenerator::OnCamerasRefreshClicked);
    connect(ui.m_listBoxCameras, &QListWidget::itemSelectionChanged, this, &LorixClassGenerator::OnCameraSelected);
    connect(ui.m_btnBrowse, &QPushButton::clicked, this, &LorixClassGenerator::OnDestinationFolderBrowseClicked);
    connect(ui.m_editDestinationFolder, &QLineEdit::textChanged, this,
            &LorixClassGenerator::OnDestinationFolderTextChanged);
    connect(ui.m_twOptions, &QTabWidget::currentChanged, this, &LorixClassGenerator::OnOptionsTabChanged);
    connect(ui.m_btnRun, &QPushButton::clicked, this, &LorixClassGenerator::OnRunClicked);
    for (ClassGeneratorBase* generator : m_generators) {
        connect(generator, &ClassGeneratorBase::LogMessage, this, &LorixClassGenerator::OnLogMessage);
        connect(generator, &ClassGeneratorBase::OptionsChanged, this, &LorixClassGenerator::OnLanguageOptionsChanged);
    }
    // With Qt's default connection type, a signal emitted from another thread is queued, and the
    // list is then rebuilt in the window's own thread.
    connect(m_cameraObserver, &CameraObserver::CameraListChangedSignal, this,
            &LorixClassGenerator::OnCameraListChanged);

    // On a first start there are no stored values, which gives an empty folder and an unticked
    // box.
    QSettings settings;
    ui.m_editDestinationFolder->setText(settings.value("DestinationFolder").toString());
    ui.m_cbOverwriteFiles->setChecked(settings.value("OverwriteFiles").toBool());
    for (ClassGeneratorBase* generator : m_generators)
        generator->ReadSettings();
    UpdateCameraList();
}

// Settings are saved first, while the edits and generators still exist; as children of the window
// they are deleted only after this body has finished.
LorixClassGenerator::~LorixClassGenerator()
{
    QSettings settings;
    settings.setValue("DestinationFolder", ui.m_editDestinationFolder->text());
    settings.setValue("OverwriteFiles", ui.m_cbOverwriteFiles->isChecked());
    for (ClassGeneratorBase* generator : m_generators)
        generator->WriteSettings();
    // Shutdown drops the observer; its signal must not reach a window being destroyed.
    if (m_cameraObserver)
        disconnect(m_cameraObserver, nullptr, this, nullptr);
    m_system.Shutdown();
}

void LorixClassGenerator::Log(const QString& line)
{
    m_logStream << line;
    // Without the flush the text would wait in the stream's buffer instead of reaching the message
    // box at once.
    m_logStream.flush();
}

void LorixClassGenerator::OnActionExit()
{
    close();
}

// The name, version and description shown are the application properties set in the constructor.
void LorixClassGenerator::OnActionAbout()
{
    const QString site = tr("www.") + QCoreApplication::organizationDomain();
    QMessageBox::about(this, tr("About LorixClassGenerator"),
                       QStringLiteral("<h2><b>LorixClassGenerator</b></h2><br><br>") +
                           qApp->property("Description").toString() + QStringLiteral("<br><br>") + tr("Version: ") +
                           QCoreApplication::applicationVersion() + QStringLiteral("<br><br>") +
                           QCoreApplication::organizationName() + QStringLiteral("<br>") +
                           qApp->property("Copyright").toString() + QStringLiteral("<br>") + tr("<a href=\"http://") +
                           site + QStringLiteral("\">") + site + QStringLiteral("</a>"));
}

void LorixClassGenerator::OnActionAboutQt()
{
    QMessageBox::aboutQt(this, tr("About Qt"));
}

void LorixClassGenerator::OnCamerasRefreshClicked()
{
    UpdateCameraList();
}

void LorixClassGenerator::OnCameraListChanged(UpdateTriggerType reason)
{
    // Only the reasons with the values 0 and 1 rebuild the list. The unsigned cast turns a
    // negative value into a large one, so a single comparison rejects that as well.
    if (static_cast<unsigned int>(reason) <= 1u)
        UpdateCameraList();
}

// Rebuilds the rows from a fresh query. The new cameras are fetched into a local vector and
// swapped in only on success, so a failed query leaves m_cameras as it was.
void LorixClassGenerator::UpdateCameraList()
{
    ui.m_listBoxCameras->clear();
    unsigned int count = 0;
    LrxErrorType code = LrxErrorSuccess;
    try {
        code = m_system.GetCameras(nullptr, count);
        if (code == LrxErrorSuccess) {
            if (count == 0) {
                m_cameras.clear();
            } else {
                std::vector<CameraPtr> cameras(count);
                code = m_system.GetCameras(cameras.data(), count);
                if (code == LrxErrorSuccess) {
                    cameras.resize(count);
                    m_cameras.swap(cameras);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        code = LrxErrorResources;
    }
    if (code != LrxErrorSuccess) {
        Log(QStringLiteral("Unable to get camera list! Reason: ") + ErrorCodeToMessage(code));
        return;
    }
    Log(QString::number(m_cameras.size()) + QStringLiteral(" cameras found."));
    // Rows are added in vector order, since OnCameraSelected uses the row number as an index into
    // m_cameras.
    for (const CameraPtr& camera : m_cameras)
        ui.m_listBoxCameras->addItem(CameraRowText(*camera));
    UpdateControls();
}

void LorixClassGenerator::OnCameraSelected()
{
    qDebug() << "void LorixClassGenerator::OnCameraSelected()";
    // The row is -1 when there is no current item, so it is checked before it is cast to an
    // unsigned index.
    const int row = ui.m_listBoxCameras->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= m_cameras.size()) {
        UpdateControls();
        return;
    }
    std::string name;
    if (ReadCameraFeatures(m_cameras[static_cast<size_t>(row)], m_featureInfos, name,
                           [this](const QString& line) { Log(line); }) != LrxErrorSuccess)
        return;
    // The pointer belongs to the local string and is valid only during the call, so a generator
    // must copy the name.
    for (ClassGeneratorBase* generator : m_generators)
        generator->SetCameraName(name.c_str());
    UpdateControls();
}

// Run needs a selected camera, features already read, valid options on the current tab and an
// existing folder. The folder is checked only when this method runs, so one created later is
// noticed at the next change of the controls.
void LorixClassGenerator::UpdateControls()
{
    const QString folder = ui.m_editDestinationFolder->text();
    const int tab = ui.m_twOptions->currentIndex();
    const bool optionsValid =
        tab >= 0 && static_cast<size_t>(tab) < m_generators.size() && m_generators[static_cast<size_t>(tab)]->OptionsValid();
    ui.m_btnRun->setEnabled(!ui.m_listBoxCameras->selectedItems().isEmpty() && !folder.isEmpty() &&
                            !m_featureInfos.m_featuresByCategory.empty() && optionsValid && QFileInfo::exists(folder));
}

void LorixClassGenerator::OnOptionsTabChanged(int)
{
    UpdateControls();
}

void LorixClassGenerator::OnDestinationFolderTextChanged(QString)
{
    UpdateControls();
}

void LorixClassGenerator::OnLanguageOptionsChanged()
{
    qDebug() << "void LorixClassGenerator::OnLanguageOptionsChanged()";
    UpdateControls();
}

void LorixClassGenerator::OnDestinationFolderBrowseClicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Destination Folder"),
                                                             ui.m_editDestinationFolder->text(),
                                                             QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        ui.m_editDestinationFolder->setText(chosen);
    // This also covers a dialog that was cancelled or returned the same path, where setText raises
    // no textChanged signal.
    UpdateControls();
}

void LorixClassGenerator::OnLogMessage(QString message)
{
    Log(message);
}

void LorixClassGenerator::OnRunClicked()
{
    const int tab = ui.m_twOptions->currentIndex();
    if (tab < 0 || static_cast<size_t>(tab) >= m_generators.size())
        return;
    // The bytes are held in a named variable because Run receives a bare pointer into them, which
    // must stay valid for the whole call.
    const QByteArray destination = ui.m_editDestinationFolder->text().toLocal8Bit();
    m_generators[static_cast<size_t>(tab)]->Run(destination.constData(), ui.m_cbOverwriteFiles->isChecked(),
                                                 m_featureInfos);
}
