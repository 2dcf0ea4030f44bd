// The main window over simulated cameras: container loading, the automatic
// choice, the update button while a listing runs, password flows, the upload
// and the fresh listing after it, closing during a listing.
#include "DeviceListModel.h"
#include "FirmwareComboBox.h"
#include "InfoDialog.h"
#include "InfoWidget.h"
#include "MainWindow.h"
#include "UpdaterTestBed.h"
#include "PasswordDialog.h"
#include "UploadDialog.h"

#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"
#include "KPX/FirmwareTools/KeySettings.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <boost/make_shared.hpp>

namespace UpdaterTesting {
namespace {

// Drives the real main window through its buttons, with simulated cameras behind it and modal
// dialogs answered by prepared functions. A test adds cameras, calls Open(), which starts the API
// and shows the window, and waits in Listed() until the window has taken in the listing. A click
// that opens a modal dialog does not return until that dialog is closed, so the answers have to be
// queued in ModalAnswers beforehand, in the order the dialogs appear. Tests that need a listing to
// stay unfinished hold the enumeration mutex while they check the window.
class MainWindowTest : public UpdaterTestBed
{
protected:
    void TearDown() override
    {
        // The window owns the running enumeration and uses the API, so it has to go before the
        // base class takes its part down.
        window.reset();
        UpdaterTestBed::TearDown();
    }
    void Open(const std::string& container = "")
    {
        StartApi();
        // An empty path becomes nullptr, meaning no container was given. The C string belongs to
        // the caller's argument, often a temporary that ends with the calling statement.
        window.reset(new MainWindow(KPX::LrxAPI::LorixSystem::GetInstance(),
                                    container.empty() ? nullptr : container.c_str()));
        window->show();
    }
    // The listing has ended and the window has taken its end (the button
    // offers a new listing again), with that many rows.
    bool Listed(int rows)
    {
        // The thread having stopped is not enough, because the window handles that end later in
        // the GUI thread. The button's state and text show that it has done so, and only then does
        // the row count mean anything.
        return WaitFor([&] {
            const QPushButton* button = window->Form().m_pEnumerateButton;
            return !window->Enumeration().IsRunning() && button->isEnabled() &&
                   button->text() == "Update camera list" && window->Model()->rowCount() == rows;
        });
    }
    // Column 3 holds the installed firmware version, and column 4 the firmware choice that can be
    // clicked.
    QString Cell(int row, int column) { return window->Model()->index(row, column).data().toString(); }
    // Closes the upload dialog once its thread has ended.
    static ModalAnswers::Answer CloseWhenDone(QStringList* log)
    {
        // The answer only starts a timer and returns, so the dialog's own event loop can run the
        // upload. The timer is a child of the dialog and ends with it; log must outlive the
        // dialog.
        return [log](QWidget* widget) {
            UploadDialog* dialog = qobject_cast<UploadDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            QTimer* poll = new QTimer(dialog);
            QObject::connect(poll, &QTimer::timeout, [dialog, log] {
                // The button reads "Abort" (and aborts) until the thread has ended.
                if (!dialog->Form().m_pCloseButton->isEnabled() || dialog->Form().m_pCloseButton->text() != "Close")
                    return;
                // The lines are copied before the click, while the dialog and its list certainly
                // still exist.
                QListWidget* list = dialog->Form().m_pLoggingWidget;
                for (int i = 0; i < list->count(); ++i)
                    *log << list->item(i)->text();
                dialog->Form().m_pCloseButton->click();
            });
            poll->start(10);
        };
    }
    TestPackage Plan(const std::string& key = "")
    {
        TestPackage plan;
        plan.sets = {UpdateSet(LrxInterfaceEthernet)};
        // Without a key the set keeps the default of UpdateSet(). Otherwise the key is derived
        // from the phrase, so typing the same phrase into the password dialog opens the set.
        if (!key.empty())
            plan.sets[0].key = KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey(key);
        return plan;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, ContainerOnTheCommandLineChoosesUpdatesAndUploadWaitsForTheListing)
{
    AddCamera(CameraPlan());
    const std::string container = Container(Plan());
    Open(container);
    EXPECT_EQ(window->Form().m_pFileNameLineEdit->text().toStdString(), container);
    EXPECT_TRUE(window->Form().m_pInfoButton->isEnabled());
    EXPECT_EQ(window->windowTitle(), "Lorix Firmware Updater 1.2.0");
    {
        // While the listing runs the update button stays off, rows or not.
        std::lock_guard<std::recursive_mutex> locker(window->Enumeration().GetMutex());
        // The listing may have ended before the lock was taken, and then the button may rightly be
        // on; the check applies only if the run is still active.
        if (window->Enumeration().IsRunning()) {
            EXPECT_FALSE(window->Form().m_pUploadButton->isEnabled());
        }
    }
    ASSERT_TRUE(Listed(1));
    // No one has chosen anything yet: the camera has 1.2.0 and the container offers 1.3.0, so the
    // window picked the update itself.
    EXPECT_TRUE(window->HasUploads());
    EXPECT_TRUE(window->Form().m_pUploadButton->isEnabled());
    EXPECT_TRUE(window->Form().m_pEnumerationProgressBar->isHidden());
    // Clear selection, then a new listing keeps the rows without a choice.
    window->Form().m_pClearSelectionButton->click();
    EXPECT_FALSE(window->HasUploads());
    EXPECT_FALSE(window->Form().m_pUploadButton->isEnabled());
    window->Form().m_pSelectUpdatesButton->click();
    EXPECT_TRUE(window->Form().m_pUploadButton->isEnabled());
}

// A click on a camera's firmware cell opens its choice at once, and the entry picked there is the
// row's firmware; one row is selected at a time.
TEST_F(MainWindowTest, AClickOnAFirmwareCellOpensItsChoiceForThatRowAlone)
{
    CameraPlan second;
    second.id = "CAM-2";
    second.serialNumber = "SN200";
    AddCamera(CameraPlan());
    AddCamera(second);
    Open(Container(Plan()));
    ASSERT_TRUE(Listed(2));
    ASSERT_TRUE(window->HasUploads());
    QTableView* view = window->Form().m_pDeviceTableView;
    const auto firmwareCell = [&](int row) { return view->visualRect(window->Model()->index(row, 4)); };
    const auto clickFirmwareOf = [&](int row) {
        // visualRect() gives viewport coordinates, and the viewport is also the widget that
        // receives mouse clicks in a table view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, firmwareCell(row).center());
    };
    // A closed editor lingers until its deferred deletion: look for the one on the row's cell.
    const auto editorOf = [&](int row) -> FirmwareComboBox* {
        for (FirmwareComboBox* box : view->viewport()->findChildren<FirmwareComboBox*>())
            if (box->isVisible() && box->geometry() == firmwareCell(row))
                return box;
        return nullptr;
    };

    clickFirmwareOf(0);
    // The editor may appear only after further events, so it is waited for instead of being looked
    // up once.
    ASSERT_TRUE(WaitFor([&] { return editorOf(0) != nullptr; }));
    editorOf(0)->hidePopup();
    clickFirmwareOf(1);
    ASSERT_TRUE(WaitFor([&] { return editorOf(1) != nullptr; }));
    // One selected index means that the click on row 1 replaced the selection of row 0 and did not
    // add to it.
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 1);
    FirmwareComboBox* box = editorOf(1);
    box->hidePopup();
    const auto chosen = [&](int row) {
        return window->Model()->GetDeviceItems().at(row)->GetFirmwareSelection().HasSelectedFirmwareSet();
    };
    // Row 1 must start with a firmware chosen, or picking "No change" would prove nothing. Row 0
    // is checked afterwards to show that the edit stayed in its own row.
    ASSERT_TRUE(chosen(1));
    box->setCurrentIndex(box->findText("No change"));
    EXPECT_FALSE(chosen(1));
    EXPECT_TRUE(chosen(0));
}

// A listing started while the results of the one before still wait for the GUI thread shows each
// camera once: the earlier listing's results are dropped.
TEST_F(MainWindowTest, ANewListingDropsTheResultsOfTheOneBefore)
{
    AddCamera(CameraPlan());
    Open();
    // wait() blocks the GUI thread without running its event loop, so the first listing's results
    // are still queued when the second one starts. If they were not dropped, the one camera would
    // appear in two rows.
    window->Enumeration().wait();
    window->StartEnumeration();
    // Listed(1) is not used here because it would turn a wrong row count into a timeout; this way
    // the count is compared by itself and shown on failure.
    ASSERT_TRUE(WaitFor([&] {
        const QPushButton* button = window->Form().m_pEnumerateButton;
        return !window->Enumeration().IsRunning() && button->isEnabled() && button->text() == "Update camera list";
    }));
    EXPECT_EQ(window->Model()->rowCount(), 1);
}

TEST_F(MainWindowTest, ForeignSignatureIsReportedAndThePreviousContainerStays)
{
    AddCamera(CameraPlan());
    const std::string good = Container(Plan());
    Open(good);
    ASSERT_TRUE(Listed(1));
    const std::string foreign = directory.Path("Foreign.lfx");
    // Same content as the good container, but signed with a key the updater does not accept.
    KPX::FirmwareTools::Testing::WriteContainer(foreign, Plan(), KPX::FirmwareTools::Testing::ForeignSigningKey());
    ModalAnswers answers;
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    window->OpenFile(QString::fromStdString(foreign));
    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_TRUE(answers.shown[0].startsWith("QMessageBox: Could not load firmware container file (Reason: "))
        << answers.shown[0].toStdString();
    // A refused file must leave both the displayed path and the choices made from the old
    // container untouched.
    EXPECT_EQ(window->Form().m_pFileNameLineEdit->text().toStdString(), good);
    EXPECT_TRUE(window->HasUploads());

    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    // A path with no file behind it takes the same route: one more message box, making two in the
    // same record.
    window->OpenFile(QString::fromStdString(directory.Path("missing.lfx")));
    EXPECT_EQ(answers.shown.size(), 2);
}

TEST_F(MainWindowTest, UploadThenTheTableShowsTheNewFirmware)
{
    AddCamera(CameraPlan());
    Open(Container(Plan()));
    ASSERT_TRUE(Listed(1));
    EXPECT_EQ(Cell(0, 3), "1.2.0");
    QStringList log;
    ModalAnswers answers;
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));  // the confirmation
    answers.Add(CloseWhenDone(&log));
    window->Form().m_pUploadButton->click();
    EXPECT_TRUE(log.contains("Process completed. 1 of 1 cameras updated successfully.")) << log.join("\n").toStdString();
    // The old listing would satisfy this too, so it relies on the window having started the fresh
    // listing before click() returned.
    ASSERT_TRUE(Listed(1));
    EXPECT_EQ(Cell(0, 3), "1.3.0");
}

TEST_F(MainWindowTest, CancelledConfirmationChangesNothing)
{
    const auto camera = AddCamera(CameraPlan());
    Open(Container(Plan()));
    ASSERT_TRUE(Listed(1));
    // The listing itself has accessed the camera; clearing the journal leaves only what the click
    // causes, which must be nothing.
    camera->ClearJournal();
    ModalAnswers answers;
    answers.Add(ModalAnswers::Press(QMessageBox::Cancel));
    window->Form().m_pUploadButton->click();
    EXPECT_EQ(answers.shown.size(), 1);
    EXPECT_TRUE(camera->Journal().empty());
    EXPECT_FALSE(window->Enumeration().IsRunning());
}

TEST_F(MainWindowTest, OnePasswordOpensBothCamerasAndCancelStopsSilently)
{
    CameraPlan first;
    AddCamera(first);
    CameraPlan second;
    second.id = "CAM-2";
    second.serialNumber = "SN200";
    AddCamera(second);
    Open(Container(Plan("shared secret")));
    ASSERT_TRUE(Listed(2));

    // Cancel in the password dialog: nothing else is shown.
    {
        // This object has its own block so that it is gone before the next ModalAnswers takes
        // over.
        ModalAnswers cancel;
        cancel.Add([](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
        window->Form().m_pUploadButton->click();
        ASSERT_EQ(cancel.shown.size(), 1);
        EXPECT_TRUE(cancel.shown[0].startsWith("PasswordDialog"));
    }

    QStringList log;
    ModalAnswers answers;
    answers.Add([](QWidget* widget) {
        PasswordDialog* dialog = qobject_cast<PasswordDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->Form().m_pPasswordEdit->setText("shared secret");
        dialog->Form().m_pOKButton->click();
    });
    // The expected order is password, confirmation, upload dialog. A second password request for
    // CAM-2 would meet the wrong answer here.
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    answers.Add(CloseWhenDone(&log));
    window->Form().m_pUploadButton->click();
    EXPECT_EQ(answers.shown.filter("PasswordDialog").size(), 1);
    EXPECT_TRUE(log.contains("Process completed. 2 of 2 cameras updated successfully.")) << log.join("\n").toStdString();
}

TEST_F(MainWindowTest, SkippingEveryCameraLeavesNothingToUpdate)
{
    AddCamera(CameraPlan());
    Open(Container(Plan("secret")));
    ASSERT_TRUE(Listed(1));
    ModalAnswers answers;
    answers.Add([](QWidget* widget) {
        qobject_cast<PasswordDialog*>(widget)->Form().m_pSkipButton->click();
    });
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    window->Form().m_pUploadButton->click();
    // Unlike Cancel, which shows nothing further, Skip goes on to the next camera. With the only
    // camera skipped, a message takes the place of the confirmation.
    ASSERT_EQ(answers.shown.size(), 2);
    EXPECT_EQ(answers.shown[1], "QMessageBox: No more cameras available for update.");
}

TEST_F(MainWindowTest, CloseDuringAListingWaitsForItsEnd)
{
    AddCamera(CameraPlan());
    Open();
    ASSERT_TRUE(Listed(1));
    // Created after the first listing, so the final count of 1 covers only the listing started
    // below.
    QSignalSpy finished(&window->Enumeration(), SIGNAL(finished()));
    {
        // With the mutex held the listing cannot finish, so the states checked in this block
        // cannot change midway.
        std::lock_guard<std::recursive_mutex> locker(window->Enumeration().GetMutex());
        window->Form().m_pEnumerateButton->click();  // starts a listing
        ASSERT_TRUE(window->Enumeration().IsRunning());
        EXPECT_FALSE(window->Form().m_pUploadButton->isEnabled());
        EXPECT_EQ(window->Form().m_pEnumerateButton->text(), "Abort updating camera list");
        window->close();
        // close() is put off while the listing runs: the window stays, its button goes off, and it
        // closes by itself after the run.
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->Form().m_pEnumerateButton->isEnabled());
    }
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(MainWindowTest, DefaultKeyComesFromTheKeySettings)
{
    // A build whose settings name another default key opens sets made for it
    // without asking; the key is never shown anywhere.
    KPX::FirmwareTools::KeySettings keys;
    keys.SetDefaultKey(KPX::FirmwareTools::Testing::TestKey(4));
    // The settings are in place before the window is created, so both its loading of the container
    // and the upload work with this default key.
    KPX::FirmwareTools::Testing::ScopedKeySettings scoped(keys);
    AddCamera(CameraPlan());
    TestPackage plan = Plan();
    // The key is set directly, not derived from a phrase as in Plan(key), because it has to equal
    // the default key set above.
    plan.sets[0].key = KPX::FirmwareTools::Testing::TestKey(4);
    Open(Container(plan));
    ASSERT_TRUE(Listed(1));
    QStringList log;
    ModalAnswers answers;
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    answers.Add(CloseWhenDone(&log));
    window->Form().m_pUploadButton->click();
    EXPECT_EQ(answers.shown.filter("PasswordDialog").size(), 0);
    EXPECT_TRUE(log.contains("Process completed. 1 of 1 cameras updated successfully.")) << log.join("\n").toStdString();
}

TEST_F(MainWindowTest, FailuresInsideSlotsBecomeMessagesNotCrashes)
{
    AddCamera(CameraPlan());
    Open(Container(Plan()));
    ASSERT_TRUE(Listed(1));
    // A camera whose installed firmware is unknown cannot be classified.
    const auto bare = boost::make_shared<KPX::FirmwareTools::DeviceInfo::DeviceInfo>("GigEVision", "X-1");
    const DeviceItemPtr item(new DeviceItem(CameraFor("CAM-1"), bare));
    // Calls the slot by name. Window and test share a thread, so the call is direct and its
    // effects can be checked on the next line.
    QMetaObject::invokeMethod(window.get(), "DeviceFound", Q_ARG(DeviceItemPtr, item));
    EXPECT_EQ(window->Model()->rowCount(), 2);
    EXPECT_FALSE(item->GetFirmwareSelection().HasCompatibleFirmwareSets());

    ModalAnswers answers;
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    // Clearing the selection makes the model classify the cameras again, and the bare item makes
    // that throw inside a slot. The exception must end in a message box and not escape into Qt's
    // event handling.
    window->Form().m_pClearSelectionButton->click();
    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(answers.shown[0], "QMessageBox: Device info has no firmware set.");
    // The view is not left inside a reset: the table still answers.
    EXPECT_EQ(Cell(0, 1), "GigEVision");
}

TEST_F(MainWindowTest, OpenAndInfoButtonsAndAbortingAListing)
{
    AddCamera(CameraPlan());
    Open();
    ASSERT_TRUE(Listed(1));
    EXPECT_FALSE(window->Form().m_pInfoButton->isEnabled());
    const std::string container = Container(Plan());
    ModalAnswers answers;
    // The path is captured by value, so the answer does not depend on the local variable.
    answers.Add([container](QWidget* widget) {
        QFileDialog* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(container));
        // QFileDialog declares accept() protected while QDialog has it public. The cast makes the
        // call possible, and as the function is virtual the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    window->Form().m_pOpenButton->click();
    EXPECT_EQ(window->Form().m_pFileNameLineEdit->text().toStdString(), container);
    EXPECT_TRUE(window->HasUploads());

    answers.Add([](QWidget* widget) {
        InfoDialog* dialog = qobject_cast<InfoDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChildren<InfoWidget*>().size(), 1);
        dialog->Form().m_pCloseButton->click();
    });
    window->Form().m_pInfoButton->click();
    EXPECT_EQ(answers.shown.size(), 2);
    EXPECT_TRUE(answers.shown[1].startsWith("InfoDialog"));

    // A click during a listing asks it to stop; the button waits for its end.
    {
        std::lock_guard<std::recursive_mutex> locker(window->Enumeration().GetMutex());
        window->Form().m_pEnumerateButton->click();
        // The first click starts the listing and the second aborts it. Without the lock the run
        // could end in between, and the second click would start another listing.
        window->Form().m_pEnumerateButton->click();
        EXPECT_FALSE(window->Form().m_pEnumerateButton->isEnabled());
    }
    ASSERT_TRUE(WaitFor([&] { return window->Form().m_pEnumerateButton->isEnabled(); }));
    EXPECT_EQ(window->Form().m_pEnumerateButton->text(), "Update camera list");
}

TEST_F(MainWindowTest, ProgressIsKeptToTheBar)
{
    Open();
    // The window's own listing must be over first, or its progress signals could overwrite the
    // values set below.
    ASSERT_TRUE(Listed(0));
    const struct
    {
        double progress;
        int value;
    } cases[] = {{0.5, 50}, {1.7, 100}, {-0.2, 0}};
    // For example 1.7 would be 170 percent and is held at 100, and -0.2 is held at 0. QProgressBar
    // ignores values outside its range, so without the limit the bar would simply stay at the
    // previous 50.
    for (const auto& c : cases) {
        QMetaObject::invokeMethod(window.get(), "EnumerationProgressChanged", Q_ARG(double, c.progress));
        EXPECT_EQ(window->Form().m_pEnumerationProgressBar->value(), c.value);
    }
}

} // namespace
} // namespace UpdaterTesting
