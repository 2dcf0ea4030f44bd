// Shows the main window over simulated cameras with a loaded container and
// saves a picture of it once the listing has ended.
// usage: FirmwareUpdaterScreenshot <picture.png>
#include "MainWindow.h"
#include "DeviceListModel.h"
#include "UpdaterTestBed.h"

#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

namespace {

// Used outside a test runner, so Run has to call SetUp and TearDown itself. The empty TestBody is
// there because the base leaves it abstract, and without it no object could be made.
class Screenshot : public UpdaterTesting::UpdaterTestBed
{
public:
    int Run(const char* picture)
    {
        SetUp();
        UpdaterTesting::CameraPlan gige;
        gige.id = "GIGE-1";
        gige.model = "NV-1";
        gige.userId = "Line 1 left";
        AddCamera(gige);
        // Copied from the first plan, so the model stays NV-1, the one the container's sets are
        // made for.
        UpdaterTesting::CameraPlan usb = gige;
        usb.id = "USB-1";
        usb.interfaceType = LrxInterfaceUsb;
        usb.serialNumber = "SN204";
        usb.userId = "";
        AddCamera(usb);
        UpdaterTesting::CameraPlan link = gige;
        link.id = "CL-1";
        link.interfaceType = LrxInterfaceCL;
        link.serialNumber = "SN311";
        link.userId = "Inspection";
        link.firmwareVersion = "1.3.0";
        AddCamera(link);
        StartApi();
        UpdaterTesting::TestPackage plan;
        plan.description = "Firmware for the NV-1 line";
        UpdaterTesting::TestSet locked = UpdaterTesting::UpdateSet(LrxInterfaceUsb, "1.4.0");
        locked.key = KPX::FirmwareTools::Testing::TestKey(5);
        plan.sets = {UpdaterTesting::UpdateSet(LrxInterfaceEthernet), locked,
                     UpdaterTesting::UpdateSet(LrxInterfaceCL, "1.2.0")};
        const std::string container = Container(plan, "NV-1-Firmware.lfx");
        int result = 1;
        {
            MainWindow window(KPX::LrxAPI::LorixSystem::GetInstance(), container.c_str());
            window.show();
            // Both parts are needed: an enumeration that is not running may not have begun yet,
            // and the rows can arrive while it still runs.
            const bool listed = UpdaterTesting::WaitFor(
                [&] { return !window.Enumeration().IsRunning() && window.Model()->rowCount() == 3; });
            for (int i = 0; i < 50; ++i)  // let the window settle
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // The result stays 1 if the listing timed out or the picture was not written; "listed:
            // 1" on stderr points to the picture.
            if (listed && window.grab().save(QString::fromLocal8Bit(picture)))
                result = 0;
            else
                std::fprintf(stderr, "listed: %d\n", listed ? 1 : 0);
        }
        TearDown();
        return result;
    }

private:
    void TestBody() override {}
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
        return 2;
    }
    // Created before Run, so that EnsureApplication finds it and neither makes a second one nor
    // switches to the offscreen platform.
    QApplication application(argc, argv);
    return Screenshot().Run(argv[1]);
}
