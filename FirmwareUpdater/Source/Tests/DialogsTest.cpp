// The password dialog, the container information dialog, the upload dialog,
// the firmware choice box and the table's delegate.
#include "DeviceListDelegate.h"
#include "DeviceListModel.h"
#include "FirmwareComboBox.h"
#include "InfoDialog.h"
#include "InfoWidget.h"
#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"
#include "KPX/System/Exception.h"
#include "PasswordDialog.h"
#include "UpdaterTestBed.h"
#include "UploadDialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/make_shared.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace UpdaterTesting {
namespace {

using KPX::FirmwareTools::FirmwareManager::FirmwareSetInfo;

// Each test starts with one simulated camera and a started API. A test describes a container in a
// TestPackage, and Item reads it and ties its sets to that camera, which gives the dialogs and the
// table a real device item to work on.
class DialogsTest : public UpdaterTestBed
{
protected:
    void SetUp() override
    {
        UpdaterTestBed::SetUp();
        AddCamera(CameraPlan());
        StartApi();
    }
    // CAM-1 with the package's sets and the first one chosen.
    DeviceItemPtr Item(const TestPackage& plan)
    {
        package = KPX::FirmwareTools::Testing::ReadContainer(Container(plan));
        // The member package has just been replaced, so a second call within one test leaves
        // package pointing at the newer container.
        const DeviceItemPtr item = ItemFor("CAM-1");
        FirmwareSelection& selection = item->GetFirmwareSelection();
        selection.SetCompatibleFirmwareSets(manager->GetCompatibleFirmwareSets(item->GetDeviceInfo(), package));
        // A container without a compatible set gives an item without a choice; front() on an empty
        // list would be undefined.
        if (!selection.GetCompatibleFirmwareSets().empty())
            selection.SetSelectedFirmwareSet(selection.GetCompatibleFirmwareSets().front());
        return item;
    }
    // One Ethernet set encrypted with the key derived from password. The release ID 12 and the
    // engineering mark appear in the dialog as "1.3.0 (OEM ID: 12, Engineering)".
    TestPackage Encrypted(const std::string& password)
    {
        TestPackage plan;
        plan.sets = {UpdateSet(LrxInterfaceEthernet)};
        plan.sets[0].key = KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey(password);
        plan.sets[0].releaseID = 12;
        plan.sets[0].engineeringBuild = true;
        return plan;
    }

    boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager{
        new KPX::FirmwareTools::FirmwareManager::FirmwareManager()};
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package;
};

// The dialog derives the key from the password's UTF-8 bytes, as the console updater derives it from
// its argument's bytes (CommandLineTest.ANonAsciiPasswordIsTakenAsTheBytesOfItsArgument, with the
// same password): one password opens a container in both updaters.
TEST_F(DialogsTest, PasswordDialogResultsAndUtf8Key)
{
    // The non-ASCII characters give the test its force: for pure ASCII, Latin-1 and UTF-8 yield
    // the same bytes, and a wrong conversion would go unnoticed.
    const std::string password = "Pässwort-\xe2\x82\xac";  // UTF-8 bytes, as a console argument gives them
    const DeviceItemPtr item = Item(Encrypted(password));
    {
        PasswordDialog dialog(item);
        EXPECT_EQ(dialog.Form().m_pDeviceEdit->text().toStdString(),
                  "NV-1 (S/N: SN100, Version: 1.2.0, Interface: GigEVision)");
        EXPECT_EQ(dialog.Form().m_pFirmwareEdit->text().toStdString(), "1.3.0 (OEM ID: 12, Engineering)");
        // Builds an answer that checks that the shown widget is a password dialog, types the text
        // and clicks OK. The inner lambda copies text because it runs later, when the argument of
        // enter no longer exists.
        const auto enter = [](const QString& text) {
            return [text](QWidget* widget) {
                PasswordDialog* shown = qobject_cast<PasswordDialog*>(widget);
                ASSERT_NE(shown, nullptr);
                shown->Form().m_pPasswordEdit->setText(text);
                shown->Form().m_pOKButton->click();
            };
        };
        // exec blocks, so the whole conversation is queued beforehand: an empty password and its
        // warning, a wrong one and its warning, then the right one. The order must match what the
        // dialog shows, as it stays open after each warning and asks again.
        ModalAnswers answers;
        answers.Add(enter(""));
        answers.Add(ModalAnswers::Press(QMessageBox::Ok));
        answers.Add(enter("wrong"));
        answers.Add(ModalAnswers::Press(QMessageBox::Ok));
        answers.Add(enter(QString::fromUtf8(password.c_str())));
        EXPECT_EQ(dialog.exec(), PasswordDialog::KeyEntered);
        EXPECT_EQ(dialog.GetKey(), KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey(password));
        // One warning belongs to the empty password and one to the wrong one; a third would mean
        // that the right password was refused as well.
        EXPECT_EQ(answers.shown.filter("Invalid password entered").size(), 2);
    }
}

// The camera's line names the installed firmware's OEM ID and engineering mark as the firmware's
// line does the container's, leaves out a model the camera does not name, and never shows an
// OEM ID of 0.
TEST_F(DialogsTest, PasswordDialogCameraAndFirmwareTexts)
{
    // The last two fields are the expected texts, the others the input. installedReleaseID counts
    // only where installedRelease is true; otherwise the ID is removed from the installed
    // firmware, which differs from an ID of 0.
    struct Case
    {
        const char* what;
        bool model;
        bool installedRelease;
        std::uint64_t installedReleaseID;
        bool installedEngineering;
        std::uint64_t containerReleaseID;
        bool containerEngineering;
        const char* camera;
        const char* firmware;
    };
    // The second row has no installed ID at all, the last one has an ID of 0 on both sides.
    // Neither may print an ID, and with no engineering mark either the brackets disappear too,
    // leaving "1.3.0".
    const Case cases[] = {
        {"installed OEM ID and engineering build", true, true, 7, true, 12, true,
         "NV-1 (S/N: SN100, Version: 1.2.0 (OEM ID: 7, Engineering), Interface: GigEVision)",
         "1.3.0 (OEM ID: 12, Engineering)"},
        {"installed engineering build alone", true, false, 0, true, 12, false,
         "NV-1 (S/N: SN100, Version: 1.2.0 (Engineering), Interface: GigEVision)", "1.3.0 (OEM ID: 12)"},
        {"no model name", false, false, 0, false, 0, true, "S/N: SN100, Version: 1.2.0, Interface: GigEVision",
         "1.3.0 (Engineering)"},
        {"OEM IDs of 0", true, true, 0, false, 0, false, "NV-1 (S/N: SN100, Version: 1.2.0, Interface: GigEVision)",
         "1.3.0"},
    };
    for (const Case& c : cases) {
        // Each row needs a new item: the third one removes the model name, yet the fourth expects
        // "NV-1" again.
        TestPackage plan = Encrypted("secret");
        plan.sets[0].releaseID = c.containerReleaseID;
        plan.sets[0].engineeringBuild = c.containerEngineering;
        const DeviceItemPtr item = Item(plan);
        // The changes below are made through the pointer the item hands out, and before the dialog
        // is built, because the texts are checked straight after its construction.
        const auto device = item->GetDeviceInfo();
        ASSERT_TRUE(device && device->HasFirmwareSet()) << c.what;
        if (!c.model)
            device->ResetModelName();
        const auto installed = device->GetFirmwareSet();
        if (c.installedRelease)
            installed->SetReleaseID(c.installedReleaseID);
        else
            installed->ResetReleaseID();
        installed->SetEngineeringBuild(c.installedEngineering);
        PasswordDialog dialog(item);
        EXPECT_EQ(dialog.Form().m_pDeviceEdit->text().toStdString(), c.camera) << c.what;
        EXPECT_EQ(dialog.Form().m_pFirmwareEdit->text().toStdString(), c.firmware) << c.what;
    }
}

// Leaves the dialog without a password in both possible ways and checks that GetKey then throws,
// since a caller must look at the result first. The rest covers items the constructor refuses.
TEST_F(DialogsTest, PasswordDialogSkipCancelAndRefusals)
{
    const DeviceItemPtr item = Item(Encrypted("secret"));
    {
        PasswordDialog dialog(item);
        // A zero timer fires only when an event loop runs, so the click arrives inside exec. A
        // click made before exec would come too early to end it.
        QTimer::singleShot(0, dialog.Form().m_pSkipButton, &QPushButton::click);
        EXPECT_EQ(dialog.exec(), PasswordDialog::Skipped);
        EXPECT_THROW(dialog.GetKey(), KPX::System::Exception);
    }
    {
        PasswordDialog dialog(item);
        QTimer::singleShot(0, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        EXPECT_EQ(dialog.exec(), PasswordDialog::Cancelled);
        EXPECT_THROW(dialog.GetKey(), KPX::System::Exception);
    }
    TestPackage plain;
    plain.sets = {UpdateSet(LrxInterfaceEthernet)};
    // The message is checked as well as the throw, hence the try block. FAIL ends the test if the
    // constructor accepts an unencrypted set.
    try {
        PasswordDialog dialog(Item(plain));
        FAIL();
    } catch (const KPX::System::Exception& e) {
        EXPECT_EQ(e.GetMessage(), "Selected firmware is not encrypted.");
    }
    EXPECT_THROW(PasswordDialog{DeviceItemPtr()}, KPX::System::Exception);
}

// The three sets differ on purpose: the first fills the optional rows, the second leaves them out,
// and the third has another interface, a release ID and the engineering mark. The assertions then
// compare what is shown with what is hidden.
TEST_F(DialogsTest, InfoDialogShowsEverySetAndHidesWhatIsMissing)
{
    TestPackage plan;
    plan.description = "Container of the test";
    TestSet first = UpdateSet(LrxInterfaceEthernet);
    // Yesterday and, for the second set, today lie on either side of the limit: a set is still
    // valid on its expiration day and is marked "(Expired)" from the next day on.
    first.expirationDate = boost::gregorian::day_clock::local_day() - boost::gregorian::days(1);
    first.infos = {{"Notes", "first value"}, {"Build", "second value"}};
    first.serialNumbers = {"SN1.*"};
    first.key = *KPX::FirmwareTools::DefaultKeys::DefaultKeys::Get().begin();
    TestSet second = UpdateSet(LrxInterfaceEthernet, "1.4.0");
    second.expirationDate = boost::gregorian::day_clock::local_day();
    // The first part of this only compatibility entry is empty, and the form is expected to hide
    // the compatibility row instead of showing an empty one.
    second.compatibilities = {{"", "A1"}};
    second.creationTimestamp.reset();
    second.key = KPX::FirmwareTools::Testing::TestKey(3);
    TestSet third = UpdateSet(LrxInterfaceUsb, "1.5.0");
    third.releaseID = 21;
    third.engineeringBuild = true;
    plan.sets = {first, second, third};
    package = KPX::FirmwareTools::Testing::ReadContainer(Container(plan));
    // A missing entry adds no form; the others keep their positions.
    package->GetFirmwareSets().insert(package->GetFirmwareSets().begin() + 1, nullptr);

    InfoDialog dialog(package);
    EXPECT_EQ(dialog.Form().m_pDescriptionEdit->toPlainText().toStdString(), "Container of the test");
    // The package now holds first, null, second and third. Three forms result, and the second form
    // shows index 3 rather than 2, because the number is the position in the package and the null
    // entry takes one.
    const QList<InfoWidget*> forms = dialog.Form().m_pFirmwareWidget->findChildren<InfoWidget*>();
    ASSERT_EQ(forms.size(), 3);
    // Three forms come with two frames, while the test after this one finds no frame for a single
    // form. The null entry therefore adds no frame either.
    EXPECT_EQ(dialog.Form().m_pFirmwareWidget->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    const Ui_InfoWidget& a = forms[0]->Form();
    const Ui_InfoWidget& b = forms[1]->Form();
    EXPECT_EQ(a.m_pIndexEdit->text(), "1");
    EXPECT_EQ(b.m_pIndexEdit->text(), "3");
    EXPECT_TRUE(a.m_pExpirationDateEdit->text().endsWith(" (Expired)"));
    EXPECT_FALSE(b.m_pExpirationDateEdit->text().endsWith(" (Expired)"));
    EXPECT_FALSE(a.m_pEncryptionCheckBox->isChecked());  // a built-in key opens it
    EXPECT_TRUE(b.m_pEncryptionCheckBox->isChecked());
    EXPECT_EQ(a.m_pCreationTimestampEdit->text(), "2016-Mar-04 09:41:07");
    EXPECT_TRUE(b.m_pCreationTimestampEdit->isHidden());
    EXPECT_EQ(a.m_pCompatibilityEdit->toPlainText(), "NV-1");
    EXPECT_TRUE(b.m_pCompatibilityEdit->isHidden());
    EXPECT_EQ(a.m_pSerialNumberEdit->toPlainText(), "SN1.*");
    EXPECT_TRUE(b.m_pSerialNumberLabel->isHidden());
    // "Notes" is shown first although "Build" sorts before it, so the entries keep the order in
    // which the set lists them. Changing the index of the box swaps the text below it.
    EXPECT_EQ(a.m_pInfoEdit->toPlainText(), "first value");
    a.m_pInfoComboBox->setCurrentIndex(1);
    EXPECT_EQ(a.m_pInfoEdit->toPlainText(), "second value");
    EXPECT_TRUE(b.m_pInfoWidget->isHidden());

    const Ui_InfoWidget& c = forms[2]->Form();
    EXPECT_EQ(a.m_pVersionEdit->text().toStdString(), "1.3.0");
    EXPECT_EQ(b.m_pVersionEdit->text().toStdString(), "1.4.0");
    EXPECT_EQ(c.m_pVersionEdit->text().toStdString(), "1.5.0 (OEM ID: 21, Engineering)");
    EXPECT_EQ(a.m_pInterfaceEdit->text().toStdString(), "GigEVision");
    EXPECT_EQ(c.m_pInterfaceEdit->text().toStdString(), "USB3Vision");
    EXPECT_EQ(a.m_pDescriptionEdit->toPlainText().toStdString(), "Firmware 1.3.0 for GigEVision");
    EXPECT_EQ(c.m_pDescriptionEdit->toPlainText().toStdString(), "Firmware 1.5.0 for USB3Vision");

    EXPECT_THROW(InfoDialog{nullptr}, KPX::System::Exception);
    EXPECT_THROW(InfoWidget(nullptr, 0), KPX::System::Exception);
    // The set is a valid one here, so the negative index alone must cause the exception.
    EXPECT_THROW(InfoWidget(package->GetFirmwareSets().front(), -1), KPX::System::Exception);
}

// A container without a description shows no description row, and its sets
// still; one without sets shows its description and an empty list.
TEST_F(DialogsTest, InfoDialogWithoutDescriptionOrWithoutSets)
{
    const struct
    {
        const char* label;
        std::string description;
        bool sets;
    } cases[] = {{"no description", "", true}, {"no sets", "Only a description", false}};
    for (const auto& c : cases) {
        TestPackage plan;
        plan.description = c.description;
        plan.sets = {UpdateSet(LrxInterfaceEthernet)};
        package = KPX::FirmwareTools::Testing::ReadContainer(Container(plan));
        // The list is emptied on the package already read, so both cases go through the same
        // reading of a container with one set.
        if (!c.sets)
            package->GetFirmwareSets().clear();
        InfoDialog dialog(package);
        const bool described = !c.description.empty();
        EXPECT_EQ(dialog.Form().m_pDescriptionLabel->isHidden(), !described) << c.label;
        EXPECT_EQ(dialog.Form().m_pDescriptionEdit->isHidden(), !described) << c.label;
        EXPECT_EQ(dialog.Form().m_pDescriptionEdit->toPlainText().toStdString(), c.description) << c.label;
        const QList<InfoWidget*> forms = dialog.Form().m_pFirmwareWidget->findChildren<InfoWidget*>();
        ASSERT_EQ(forms.size(), c.sets ? 1 : 0) << c.label;
        // One form or none leaves nothing to divide, so no frame is expected in either case.
        EXPECT_TRUE(dialog.Form()
                        .m_pFirmwareWidget->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)
                        .isEmpty())
            << c.label;
        if (c.sets) {
            EXPECT_EQ(forms[0]->Form().m_pVersionEdit->text().toStdString(), "1.3.0");
            EXPECT_EQ(forms[0]->Form().m_pInterfaceEdit->text().toStdString(), "GigEVision");
        }
    }
}

// Stops the upload at a known point, asks for the abort there, lets the upload go on and reads the
// log. The later parts call the slots of the finished dialog directly, which needs no camera.
TEST_F(DialogsTest, UploadDialogLogsAbortsAndClosesOnlyWhenTheThreadHasEnded)
{
    TestPackage plan;
    plan.sets = {UpdateSet(LrxInterfaceEthernet)};
    const DeviceItemPtr item = Item(plan);
    // The camera holds its first file operation until the test lets it go.
    std::atomic<bool> release(false);
    // The camera's action waits on another thread while the test goes on here, so both flags are
    // atomic.
    std::atomic<bool> holding(false);
    system->Find("CAM-1")->SetCommandAction("FileOperationExecute", [&](KPX::LrxAPI::Simulator::SimulatedCamera&) {
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Release
    {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseOnExit{release};

    // The same item twice makes a job of two cameras. The abort arrives during the first one,
    // which still finishes, so the summary says 1 of 2 and "Updating NV-1" appears once.
    UploadDialog dialog(manager, {item, item}, {});
    dialog.show();
    // From here on the camera is known to be inside a file operation, so the checks on closing do
    // not depend on timing.
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    // Escape or the close box during the upload asks for the abort instead of closing.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Form().m_pCloseButton->isEnabled());
    // This is a second request to abort after the Escape key; the log must still contain "Aborted
    // by user." just once.
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    release = true;
    // The button stays disabled while the upload runs, so its being enabled serves as the sign
    // that the log is complete and can be read.
    ASSERT_TRUE(WaitFor([&] { return dialog.Form().m_pCloseButton->isEnabled(); }));
    EXPECT_EQ(dialog.Form().m_pCloseButton->text(), "Close");
    QListWidget* list = dialog.Form().m_pLoggingWidget;
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    EXPECT_EQ(lines.filter("Aborted by user.").size(), 1) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.filter("Updating NV-1").size(), 1);  // the second camera is not touched
    EXPECT_EQ(lines.back(), "Process completed. 1 of 2 cameras updated successfully.");
    EXPECT_EQ(list->currentRow() == -1 || list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum(),
              true);
    dialog.Form().m_pCloseButton->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);

    // Progress values are kept to the bars' range.
    QMetaObject::invokeMethod(&dialog, "ProgressChanged", Q_ARG(double, -0.2), Q_ARG(double, 0.625));
    // The slot is invoked by name and, being in the same thread, runs before invokeMethod returns.
    // The value -0.2 is raised to 0, and 0.625 times 100 is 62.5, which shows as 62: the fraction
    // is cut, not rounded up.
    EXPECT_EQ(dialog.Form().m_pCurrentProgressBar->value(), 0);
    EXPECT_EQ(dialog.Form().m_pOverallProgressBar->value(), 62);
    QMetaObject::invokeMethod(&dialog, "ProgressChanged", Q_ARG(double, 1.5), Q_ARG(double, 0.0));
    EXPECT_EQ(dialog.Form().m_pCurrentProgressBar->value(), 100);
    // Icons by message type.
    const int before = list->count();
    for (int type : {0, 1, 2, 3})
        QMetaObject::invokeMethod(&dialog, "MessageNotified", Q_ARG(int, type), Q_ARG(QString, "line"));
    const char* const icons[] = {"Info", "Warning", "Error", "Success"};
    for (int type = 0; type < 4; ++type) {
        // QIcon has no comparison operator, so both icons are rendered at the same size and their
        // pixels compared.
        const QImage shown = list->item(before + type)->icon().pixmap(32, 32).toImage();
        const QImage expected = QIcon(QString(":/MainWindow/%1.png").arg(icons[type])).pixmap(32, 32).toImage();
        EXPECT_EQ(shown, expected) << icons[type];
    }
}

TEST_F(DialogsTest, ComboBoxEntriesIconsAndChoiceByIdentity)
{
    TestPackage plan;
    TestSet engineering = UpdateSet(LrxInterfaceEthernet, "1.1.0");
    engineering.engineeringBuild = true;
    engineering.releaseID = 7;
    TestSet locked = UpdateSet(LrxInterfaceEthernet, "1.4.0");
    locked.key = KPX::FirmwareTools::Testing::TestKey(9);
    plan.sets = {UpdateSet(LrxInterfaceEthernet), engineering, locked};
    const DeviceItemPtr item = Item(plan);
    const FirmwareSelection& selection = item->GetFirmwareSelection();
    FirmwareComboBox box(selection);
    // Three compatible sets and the leading "No change" entry make four. The sets' own order is
    // left open: the texts are only looked up in the list.
    ASSERT_EQ(box.count(), 4);
    EXPECT_EQ(box.itemText(0), "No change");
    QStringList texts;
    for (int i = 1; i < box.count(); ++i)
        texts << box.itemText(i);
    EXPECT_TRUE(texts.contains("1.1.0 (OEM ID: 7, Engineering)")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("1.3.0"));
    EXPECT_EQ(box.GetFirmwareSelection(), selection.GetSelectedFirmwareSet());

    // The locked set's icon is the state image with the lock beside it.
    for (int i = 1; i < box.count(); ++i) {
        const auto record = box.itemData(i, Qt::UserRole).value<FirmwareSelection::FirmwareSetInfoPtr>();
        // A plain state icon is 32 wide; with the lock next to it the image is 64 wide. Encryption
        // is read from the record stored with the entry, so the check holds in whatever order the
        // sets are listed.
        const QSize size = box.itemIcon(i).availableSizes().value(0);
        EXPECT_EQ(size.width(), record->GetFirmwareSet()->HasEncryption() ? 64 : 32) << i;
    }

    QSignalSpy changed(&box, SIGNAL(currentIndexChanged(int)));
    // Choosing what is already chosen must not emit the signal; otherwise merely showing a row's
    // choice would look like a change by the user.
    box.SetFirmwareSelection(box.GetFirmwareSelection());
    EXPECT_EQ(changed.count(), 0);
    const auto listed = selection.GetCompatibleFirmwareSets().front();
    // The new record has the same set, package index and type as a listed one but is another
    // object. The box compares pointers, finds no match and falls back to entry 0, which stands
    // for no choice.
    box.SetFirmwareSelection(boost::make_shared<FirmwareSetInfo>(listed->GetFirmwareSet(), listed->GetPackageIndex(),
                                                                 listed->GetFirmwareType()));
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_FALSE(box.GetFirmwareSelection());

    QIcon icon;
    // The text has a value beforehand so that the test can see that a call refused for the
    // firmware type 7 leaves the output argument alone.
    QString text = "kept";
    EXPECT_THROW(FirmwareComboBox::GetIconAndText(
                     boost::make_shared<FirmwareSetInfo>(listed->GetFirmwareSet(), 0,
                                                         static_cast<KPX::FirmwareTools::FirmwareManager::FirmwareType>(7)),
                     icon, text),
                 KPX::System::Exception);
    EXPECT_EQ(text, "kept");
    EXPECT_THROW(FirmwareComboBox::Paint(nullptr, QStyleOptionViewItem(), listed), KPX::System::Exception);

    // The tool tip of the open list: index, creation time and description.
    box.show();
    box.showPopup();
    QAbstractItemView* list = box.view();
    list->setCurrentIndex(list->model()->index(1, 0));
    // No real pointer rests on the list in a test, so the attribute is set by hand. The mouse move
    // is then passed straight to eventFilter, where true means that the event was used for a tool
    // tip.
    list->setAttribute(Qt::WA_UnderMouse, true);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_TRUE(box.eventFilter(list, &move));
    EXPECT_TRUE(QToolTip::text().startsWith("<b>Index:</b><br>")) << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains("<b>Creation timestamp:</b><br>2016-Mar-04 09:41:07"));
    // Entry 0 is "No change" and has no set to describe, so the event is not used.
    list->setCurrentIndex(list->model()->index(0, 0));
    EXPECT_FALSE(box.eventFilter(list, &move));
    // Row 1 is made current again, so the cleared attribute is the only difference from the first,
    // successful call: a tool tip needs the mouse over the list.
    list->setAttribute(Qt::WA_UnderMouse, false);
    list->setCurrentIndex(list->model()->index(1, 0));
    EXPECT_FALSE(box.eventFilter(list, &move));
    box.hidePopup();

    // A selection without compatible sets still offers "No change".
    FirmwareComboBox empty{FirmwareSelection()};
    EXPECT_EQ(empty.count(), 1);
}

// One row shown in a table that edits and paints through the firmware delegate.
struct DelegateTable
{
    explicit DelegateTable(const DeviceItemPtr& item)
    {
        model.Add(item);
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.show();
    }
    // Column 4 is the firmware column, for which the delegate makes a FirmwareComboBox; the tests
    // use column 0 as the plain cell.
    QModelIndex FirmwareCell() const { return model.index(0, 4); }

    // The view owns neither its model nor its delegate. Both are declared before it and so
    // destroyed after it, and the view never refers to an object that is gone.
    DeviceListModel model;
    DeviceListDelegate delegate;
    QTableView view;
};

TEST_F(DialogsTest, DelegateCommitsEveryChoiceAtOnce)
{
    TestPackage plan;
    plan.sets = {UpdateSet(LrxInterfaceEthernet), UpdateSet(LrxInterfaceEthernet, "1.4.0")};
    const DeviceItemPtr item = Item(plan);
    DelegateTable table(item);
    DeviceListModel& model = table.model;
    DeviceListDelegate& delegate = table.delegate;
    const QModelIndex cell = table.FirmwareCell();
    QWidget* editor = delegate.createEditor(table.view.viewport(), QStyleOptionViewItem(), cell);
    FirmwareComboBox* box = qobject_cast<FirmwareComboBox*>(editor);
    ASSERT_NE(box, nullptr);
    QSignalSpy changed(&model, SIGNAL(DeviceItemsChanged()));
    // A view passes commitData on to setModelData for editors it opened itself. This editor is
    // made by hand, so the test connects the two; without that no choice would reach the item.
    QObject::connect(&delegate, &QAbstractItemDelegate::commitData,
                     [&](QWidget* w) { delegate.setModelData(w, &model, cell); });
    delegate.setEditorData(box, cell);
    EXPECT_EQ(changed.count(), 0);  // showing the choice commits nothing
    box->hidePopup();
    // Item had chosen the first set, so entry 0 is a real change, and it clears the row's choice.
    box->setCurrentIndex(0);
    EXPECT_FALSE(item->GetFirmwareSelection().HasSelectedFirmwareSet());
    box->setCurrentIndex(2);
    EXPECT_EQ(item->GetFirmwareSelection().GetSelectedFirmwareSet(),
              box->itemData(2, Qt::UserRole).value<FirmwareSelection::FirmwareSetInfoPtr>());
    // Two changes of the index gave two signals while the editor was still open, so a choice is
    // not held back until editing ends.
    EXPECT_EQ(changed.count(), 2);
    // A plain cell gets the base editor.
    QWidget* plainEditor =
        delegate.createEditor(table.view.viewport(), QStyleOptionViewItem(), model.index(0, 0));
    EXPECT_EQ(qobject_cast<FirmwareComboBox*>(plainEditor), nullptr);
    delete plainEditor;
    delete editor;
}

// What a delegate, or the choice box itself, paints into a cell-sized image.
QImage CellImage(const std::function<void(QPainter*, const QStyleOptionViewItem&)>& paint)
{
    // Size, background and state are the same for each call, so two images differ only if
    // something different was painted.
    QImage image(160, 24, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled;
    QPainter painter(&image);
    paint(&painter, option);
    return image;
}

// A firmware cell is painted as a closed box with the row's chosen set, or
// with "No change"; other cells as the base delegate paints them.
TEST_F(DialogsTest, DelegatePaintsTheRowsChoice)
{
    TestPackage plan;
    plan.sets = {UpdateSet(LrxInterfaceEthernet), UpdateSet(LrxInterfaceEthernet, "1.4.0")};
    const DeviceItemPtr item = Item(plan);
    FirmwareSelection& selection = item->GetFirmwareSelection();
    const auto sets = selection.GetCompatibleFirmwareSets();
    ASSERT_EQ(sets.size(), 2u);
    DelegateTable table(item);
    DeviceListModel& model = table.model;
    DeviceListDelegate& delegate = table.delegate;
    const QModelIndex cell = table.FirmwareCell();
    const auto delegateImage = [&](const QModelIndex& index) {
        return CellImage([&](QPainter* painter, const QStyleOptionViewItem& option) {
            delegate.paint(painter, option, index);
        });
    };
    const auto boxImage = [](FirmwareSelection::FirmwareSetInfoPtr set) {
        return CellImage([&](QPainter* painter, const QStyleOptionViewItem& option) {
            FirmwareComboBox::Paint(painter, option, set);
        });
    };
    const QImage noChange = boxImage(nullptr);
    // These two checks give the comparisons below their meaning: if the choices looked alike,
    // painting the wrong one would pass.
    ASSERT_NE(boxImage(sets[0]), boxImage(sets[1]));
    ASSERT_NE(boxImage(sets[1]), noChange);
    // Item left sets[0] chosen, so starting with sets[1] shows that the delegate reads the row's
    // current choice when it paints.
    for (const auto& chosen : {sets[1], sets[0]}) {
        selection.SetSelectedFirmwareSet(chosen);
        EXPECT_EQ(delegateImage(cell), boxImage(chosen)) << chosen->GetFirmwareSet()->GetDescription();
    }
    selection.ResetSelectedFirmwareSet();
    EXPECT_EQ(delegateImage(cell), noChange);
    // A row with sets but no choice and a row without any sets must look the same.
    selection.SetCompatibleFirmwareSets({});
    EXPECT_EQ(delegateImage(cell), noChange);

    const QModelIndex plain = model.index(0, 0);
    QStyledItemDelegate base;
    // The reference comes from a plain QStyledItemDelegate, so any extra painting in an ordinary
    // cell would show up as a difference.
    EXPECT_EQ(delegateImage(plain), CellImage([&](QPainter* painter, const QStyleOptionViewItem& option) {
                  base.paint(painter, option, plain);
              }));
}

// The editor starts on the row's choice as the row holds it when editing
// starts, with its list open, and that start commits nothing.
TEST_F(DialogsTest, DelegateEditorStartsOnTheRowsChoiceWithItsListOpen)
{
    TestPackage plan;
    plan.sets = {UpdateSet(LrxInterfaceEthernet), UpdateSet(LrxInterfaceEthernet, "1.4.0")};
    const DeviceItemPtr item = Item(plan);
    FirmwareSelection& selection = item->GetFirmwareSelection();
    const auto sets = selection.GetCompatibleFirmwareSets();
    DelegateTable table(item);
    DeviceListDelegate& delegate = table.delegate;
    const QModelIndex cell = table.FirmwareCell();
    selection.SetSelectedFirmwareSet(sets[0]);
    // The editor is also a child of the table's viewport. Declared after table, the pointer
    // deletes it first, which takes it off the parent's list, so it is not deleted twice.
    std::unique_ptr<QWidget> editor(
        delegate.createEditor(table.view.viewport(), QStyleOptionViewItem(), cell));
    FirmwareComboBox* box = qobject_cast<FirmwareComboBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    QSignalSpy committed(&delegate, SIGNAL(commitData(QWidget*)));
    // The row's choice as it is now, not as it was when the box was made.
    for (const auto& chosen : {sets[1], FirmwareSelection::FirmwareSetInfoPtr(), sets[0]}) {
        // The empty pointer in the middle of the list stands for no choice, which the selection
        // takes through its own reset method.
        if (chosen)
            selection.SetSelectedFirmwareSet(chosen);
        else
            selection.ResetSelectedFirmwareSet();
        delegate.setEditorData(box, cell);
        EXPECT_EQ(box->GetFirmwareSelection(), chosen);
        // Entry 0 must be current exactly when nothing is chosen.
        EXPECT_EQ(box->currentIndex() == 0, !chosen);
        EXPECT_TRUE(box->view()->isVisible());
        // The list is closed again so that the next round has to open it; left open, the
        // visibility check would pass without setEditorData doing anything.
        box->hidePopup();
    }
    // Three rounds sent no commitData, and the row still holds the set chosen last by the loop, so
    // opening an editor writes nothing back.
    EXPECT_EQ(committed.count(), 0);
    EXPECT_EQ(selection.GetSelectedFirmwareSet(), sets[0]);
}

} // namespace
} // namespace UpdaterTesting
