// FirmwareSelection's choices, and the device list model under Qt's model
// checker with rows read from simulated cameras.
#include "DeviceListModel.h"
#include "UpdaterTestBed.h"

#include "KPX/System/Exception.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>

#include <boost/make_shared.hpp>

#include <mutex>

namespace UpdaterTesting {
namespace {

using KPX::FirmwareTools::FirmwareManager::FirmwareSetInfo;
using KPX::FirmwareTools::FirmwareManager::FirmwareType;
typedef FirmwareSelection::FirmwareSetInfoPtr InfoPtr;

// Gives the text of the library's exception, or "" if the call returns normally. An exception of
// another type passes through and fails the calling test.
std::string MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KPX::System::Exception& e) {
        return e.GetMessage();
    }
    return "";
}

// Builds a new set and a new record on each call, so two results are never the same object even
// when their contents agree. The tests on identity rely on this.
InfoPtr Info(FirmwareType type, unsigned long index = 0)
{
    return boost::make_shared<FirmwareSetInfo>(KPX::FirmwareTools::Testing::BuildSet(TestSet()), index, type);
}

TEST(FirmwareSelectionTest, UndeterminedSelectionRefusesEveryQuestionAboutItsChoice)
{
    // A default-constructed selection has not been given a list yet. That is a different state
    // from a selection over a list without updates, which answers the same questions without
    // throwing.
    FirmwareSelection selection;
    EXPECT_FALSE(selection.HasCompatibleFirmwareSets());
    const std::vector<std::function<void()>> calls = {
        [&] { selection.HasSelectedFirmwareSet(); }, [&] { selection.GetSelectedFirmwareSet(); },
        [&] { selection.GetCompatibleFirmwareSets(); }, [&] { selection.ResetSelectedFirmwareSet(); },
        [&] { selection.SetSelectedFirmwareSet(SelectUpdates); }};
    for (const auto& call : calls)
        EXPECT_EQ(MessageOf(call), "No compatible firmware sets available.");
}

TEST(FirmwareSelectionTest, SelectUpdatesTakesTheFirstUpdateAndClearDropsIt)
{
    struct Case
    {
        std::vector<FirmwareType> types;
        int expected;  // index into the list, -1 none
    };
    using namespace KPX::FirmwareTools::FirmwareManager;
    // The first list puts a downgrade in front of two updates, so neither "take the first entry"
    // nor "take the last update" would pass. The second holds no update at all, and the last has
    // an unknown entry before the update.
    const std::vector<Case> cases = {
        {{}, -1}, {{DOWNGRADE, UPDATE, UPDATE}, 1}, {{CURRENT, CHANGE}, -1}, {{UNKNOWN, UPDATE}, 1}};
    for (const Case& c : cases) {
        std::vector<InfoPtr> list;
        for (FirmwareType type : c.types)
            list.push_back(Info(type));
        list.insert(list.begin(), InfoPtr());  // an empty entry is passed over
        FirmwareSelection selection(list);
        // Finding no update is no error: the call returns an empty pointer, and
        // HasSelectedFirmwareSet then answers false. Only asking for the selected set throws.
        const InfoPtr chosen = selection.SetSelectedFirmwareSet(SelectUpdates);
        if (c.expected < 0) {
            EXPECT_FALSE(chosen);
            EXPECT_FALSE(selection.HasSelectedFirmwareSet());
            EXPECT_EQ(MessageOf([&] { selection.GetSelectedFirmwareSet(); }), "No firmware set selected.");
        } else {
            // The empty entry in front moves each record up by one. For {DOWNGRADE, UPDATE,
            // UPDATE} the expected index 1 is therefore list[2].
            EXPECT_EQ(selection.GetSelectedFirmwareSet(), list[static_cast<size_t>(c.expected) + 1]);
            selection.SetSelectedFirmwareSet(ClearSelection);
            EXPECT_FALSE(selection.HasSelectedFirmwareSet());
        }
    }
}

TEST(FirmwareSelectionTest, ChoiceIsByIdentityAndRefusalsKeepTheEarlierChoice)
{
    const InfoPtr a = Info(KPX::FirmwareTools::FirmwareManager::UPDATE);
    // Same set, index and type as a, but another object: a comparison by content would accept it,
    // one by pointer does not.
    const InfoPtr same = boost::make_shared<FirmwareSetInfo>(a->GetFirmwareSet(), a->GetPackageIndex(),
                                                             a->GetFirmwareType());
    FirmwareSelection selection({a});
    selection.SetSelectedFirmwareSet(a);
    // The three refusals follow each other without a new choice between them, so the check after
    // them shows that none of them touched the selection.
    EXPECT_EQ(MessageOf([&] { selection.SetSelectedFirmwareSet(same); }), "Passed firmware set is not a compatible one.");
    EXPECT_EQ(MessageOf([&] { selection.SetSelectedFirmwareSet(static_cast<SelectionMode>(2)); }),
              "Invalid selection mode passed.");
    EXPECT_EQ(MessageOf([&] { selection.SetSelectedFirmwareSet(InfoPtr()); }), "No firmware set passed.");
    EXPECT_EQ(selection.GetSelectedFirmwareSet(), a);

    // A copy shares the records: its changes stay its own, and its records fit the original.
    FirmwareSelection copy(selection);
    copy.ResetSelectedFirmwareSet();
    EXPECT_EQ(selection.GetSelectedFirmwareSet(), a);
    // Has no expectation of its own: if the copy had duplicated its records, this call would throw
    // "Passed firmware set is not a compatible one." and fail the test.
    selection.SetSelectedFirmwareSet(copy.GetCompatibleFirmwareSets().front());

    // A new list keeps the old choice until a mode is applied.
    selection.SetCompatibleFirmwareSets({Info(KPX::FirmwareTools::FirmwareManager::CURRENT)});
    EXPECT_EQ(selection.GetSelectedFirmwareSet(), a);
    // The new list holds only a CURRENT record, so applying the mode finds no update, and that
    // also drops the old choice, which is no longer in the list.
    selection.SetSelectedFirmwareSet(SelectUpdates);
    EXPECT_FALSE(selection.HasSelectedFirmwareSet());
}

TEST(DeviceItemTest, RefusesAMissingCameraFirst)
{
    // Both arguments are null, so the message also shows which of them is checked first.
    EXPECT_EQ(MessageOf([] { DeviceItem(KPX::LrxAPI::CameraPtr(), nullptr); }), "No camera passed.");
}

// Collects what Qt's model checker reports while it lives, so that a test can
// fail on it: the checker itself only logs in its warning mode.
class ModelCheckerReports
{
public:
    // The handler is process-wide and the state is static, so only one instance may live at a
    // time. A second one would store Handle as the previous handler, and Handle would then call
    // itself without end.
    ModelCheckerReports() { s_Previous = qInstallMessageHandler(&ModelCheckerReports::Handle); }
    ~ModelCheckerReports() { qInstallMessageHandler(s_Previous); }
    // Empties the list by swapping, so each call returns only what was reported since the one
    // before.
    static QStringList Take()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        QStringList taken;
        taken.swap(s_Reports);
        return taken;
    }

private:
    // Qt can call a message handler from any thread, hence the mutex. It is released before the
    // message is passed on, so the previous handler runs without it, and collected messages still
    // reach the log.
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The checker reports its failures as warnings (its debug lines are only traces).
        if (type != QtDebugMsg && type != QtInfoMsg && context.category &&
            QByteArray(context.category) == "qt.modeltest") {
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Reports << message;
        }
        if (s_Previous)
            s_Previous(type, context, message);
    }
    static QtMessageHandler s_Previous;
    static std::mutex s_Mutex;
    static QStringList s_Reports;
};
QtMessageHandler ModelCheckerReports::s_Previous = nullptr;
std::mutex ModelCheckerReports::s_Mutex;
QStringList ModelCheckerReports::s_Reports;

// Runs each test with one plugged camera, known to the tests as CAM-1, and with the model watched
// from its empty state on. A report from the checker fails the test in TearDown, even if its own
// expectations held.
class DeviceListModelTest : public UpdaterTestBed
{
protected:
    void SetUp() override
    {
        UpdaterTestBed::SetUp();
        CameraPlan first;
        AddCamera(first);
        StartApi();
        // The reports are static and outlive a fixture; dropping old ones keeps an earlier test's
        // failure out of this one.
        ModelCheckerReports::Take();
        // In warning mode the checker logs its findings and does not fail the test by itself,
        // which is why ModelCheckerReports has to gather them.
        tester.reset(new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    void TearDown() override
    {
        // The order matters. The checker goes first, so this Clear is no longer watched; then the
        // items made from API cameras are dropped; only after that does the base shut the API
        // down.
        tester.reset();
        model.Clear();
        // Joined into one string, so that a failure prints the reports themselves and not just
        // their number.
        EXPECT_EQ(ModelCheckerReports::Take().join("\n").toStdString(), "");
        UpdaterTestBed::TearDown();
    }
    // Holds one set below and one above the 1.2.0 the camera reports, with the older one first.
    // Only 1.3.0 is an update, so choosing by position would give the wrong set. The container is
    // written and read again on each call.
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> Package()
    {
        TestPackage plan;
        TestSet older = UpdateSet(LrxInterfaceEthernet, "1.1.0");
        plan.sets = {older, UpdateSet(LrxInterfaceEthernet, "1.3.0")};
        return KPX::FirmwareTools::Testing::ReadContainer(Container(plan));
    }

    // Members are destroyed in reverse order: the checker before the model it watches, and the
    // message handler after both.
    ModelCheckerReports reports;
    DeviceListModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager{
        new KPX::FirmwareTools::FirmwareManager::FirmwareManager()};
};

TEST_F(DeviceListModelTest, EmptyModelSignalsClearAndUpdateOnce)
{
    QSignalSpy changed(&model, SIGNAL(DeviceItemsChanged()));
    QSignalSpy removed(&model, SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)));
    QSignalSpy reset(&model, SIGNAL(modelReset()));
    model.Clear();
    model.Update(manager, Package(), SelectUpdates);
    // Clear and Update each signal once although there is no row to change, so a listener hears of
    // both. An empty model announces no removal of rows, and the two calls together cause a single
    // reset.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(MessageOf([&] { model.Add(DeviceItemPtr()); }), "No device item passed.");
    EXPECT_EQ(MessageOf([&] { model.Update(nullptr, Package(), SelectUpdates); }),
              "No device firmware manager passed.");
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DeviceListModelTest, ColumnsHeadersAndRoles)
{
    model.Add(ItemFor("CAM-1"));
    // Cameras without a model name, with and without a user-defined name.
    const auto named = boost::make_shared<KPX::FirmwareTools::DeviceInfo::DeviceInfo>("GigEVision", "X-1");
    named->SetUserDefinedName("line 2");
    model.Add(DeviceItemPtr(new DeviceItem(CameraFor("CAM-1"), named)));
    model.Add(DeviceItemPtr(new DeviceItem(
        CameraFor("CAM-1"), boost::make_shared<KPX::FirmwareTools::DeviceInfo::DeviceInfo>("GigEVision", "X-2"))));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Serial number");
    // Only the horizontal header has texts, and section 5 is one past the last of the five
    // columns, 0 to 4.
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(5, Qt::Horizontal).isValid());
    // The name column has three forms: the model with the user-defined name in brackets, the
    // user-defined name alone, or an invalid value if both are missing. Missing serial numbers and
    // versions are invalid values too, not empty strings.
    EXPECT_EQ(model.index(0, 0).data().toString(), "NV-1 (bench)");
    EXPECT_EQ(model.index(1, 0).data().toString(), "line 2");
    EXPECT_FALSE(model.index(2, 0).data().isValid());
    EXPECT_FALSE(model.index(2, 2).data().isValid());
    EXPECT_FALSE(model.index(2, 3).data().isValid());
    EXPECT_EQ(model.index(0, 1).data().toString(), "GigEVision");
    EXPECT_EQ(model.index(0, 2).data().toString(), "SN100");
    EXPECT_EQ(model.index(0, 3).data().toString(), "1.2.0");
    EXPECT_TRUE(model.index(0, 4).data().canConvert<FirmwareSelection>());
    EXPECT_FALSE(model.index(0, 1).data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.index(0, 2).data(Qt::EditRole).isValid());
    // Before any container: disabled, but the firmware cell stays editable.
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);
    // The role is right here, but column 3 is not the firmware column, so the write is refused.
    EXPECT_FALSE(model.setData(model.index(0, 3), QVariant::fromValue(FirmwareSelection()), Qt::EditRole));
}

TEST_F(DeviceListModelTest, UpdateChoosesAndSetDataAppliesOnlyListedRecords)
{
    model.Add(ItemFor("CAM-1"));
    model.Update(manager, Package(), SelectUpdates);
    // A copy taken out of the QVariant: changing it has no effect on the row until it is handed
    // back through setData.
    const FirmwareSelection selection = model.index(0, 4).data().value<FirmwareSelection>();
    ASSERT_TRUE(selection.HasSelectedFirmwareSet());
    EXPECT_EQ(KPX::FirmwareTools::FirmwarePackage::FirmwareVersionToString(
                  selection.GetSelectedFirmwareSet()->GetFirmwareSet()->GetVersion()),
              "1.3.0");
    // The row was disabled before Update; with a container applied and sets that fit, it becomes
    // enabled.
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEnabled);

    QSignalSpy changed(&model, SIGNAL(DeviceItemsChanged()));
    // A record of another reading is not one of the row's.
    FirmwareSelection foreign({Info(KPX::FirmwareTools::FirmwareManager::UPDATE)});
    foreign.SetSelectedFirmwareSet(SelectUpdates);
    EXPECT_FALSE(model.setData(model.index(0, 4), QVariant::fromValue(foreign), Qt::EditRole));
    // The selection is the row's own, so the role alone is the reason for this refusal.
    EXPECT_FALSE(model.setData(model.index(0, 4), QVariant::fromValue(selection), Qt::DisplayRole));
    EXPECT_EQ(changed.count(), 0);

    // Clearing the choice is a valid edit: the copy still holds the row's records, only none is
    // chosen. The one signal counted below comes from this write, as the refused ones sent none.
    FirmwareSelection cleared(selection);
    cleared.ResetSelectedFirmwareSet();
    EXPECT_TRUE(model.setData(model.index(0, 4), QVariant::fromValue(cleared), Qt::EditRole));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.GetDeviceItems()[0]->GetFirmwareSelection().HasSelectedFirmwareSet());
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// No Update has run here, so the row's own selection is still undetermined.
TEST_F(DeviceListModelTest, UndeterminedRowAcceptsOnlyAnUndeterminedSelectionSilently)
{
    model.Add(ItemFor("CAM-1"));
    QSignalSpy changed(&model, SIGNAL(DeviceItemsChanged()));
    // Accepted, but without a signal, since the row is the same afterwards. A selection made from
    // an empty list is something else: it counts as determined, and the row refuses it.
    EXPECT_TRUE(model.setData(model.index(0, 4), QVariant::fromValue(FirmwareSelection()), Qt::EditRole));
    EXPECT_FALSE(model.setData(model.index(0, 4), QVariant::fromValue(FirmwareSelection(std::vector<FirmwareSelection::FirmwareSetInfoPtr>())), Qt::EditRole));
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
} // namespace UpdaterTesting
