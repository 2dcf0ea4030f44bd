// Writes the chosen firmware set into each camera, one after the other, and
// reports progress and a log. An abort takes effect between cameras.
//
// Threads: the owner (the upload dialog, GUI thread) calls everything but
// run(); run() is the worker. m_Mutex (recursive: the dialog holds it across
// IsRunning and Abort or Start) protects: m_nState. The progress window is
// written and read on the worker only. The signals are emitted on the GUI
// thread (see WorkerThread).
// Message types: 0 information, 1 warning, 2 error, 3 success.
#pragma once

#include "DeviceItem.h"
#include "WorkerThread.h"

#include "KPX/FeatureHelper/FileAccess/TaskObserver.h"
#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"
#include "LorixCPP/LorixCPP.h"

#include <QString>

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class UploadThread : public WorkerThread
{
    Q_OBJECT

public:
    class UploadTaskObserver : public virtual KPX::FeatureHelper::FileAccess::TaskObserver
    {
    public:
        // "No upload thread passed.".
        explicit UploadTaskObserver(UploadThread* thread);
        ~UploadTaskObserver() override;
        void ProgressChanged(double progress) override;
        void MessageNotified(const std::string& text) override;
        // Never: the library finishes the camera it has started.
        bool IsAborting() const override;

    private:
        UploadThread* m_pThread;
    };

    // "No firmware manager passed.", "Could not allocate upload task
    // observer.", "Camera has no compatible firmware sets.", "Camera has no
    // selected firmware set.", "Could not get selected firmware set.", "Could
    // not get firmware set.", "No devices with selected updates passed.".
    UploadThread(boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                 const std::vector<DeviceItemPtr>& items, const std::set<std::vector<unsigned char>>& keys,
                 QObject* parent = nullptr);
    // Aborts a run and waits for it to end.
    ~UploadThread() override;

    // "Upload thread already running.".
    void Start();
    // "Upload thread not running."; logs the abort warning once.
    void Abort();
    bool IsRunning();
    std::recursive_mutex& GetMutex();

    // "Model (S/N: 1, Interface: GigEVision)". "No device item passed.",
    // "Could not get device info.".
    static QString GetDeviceInfo(DeviceItemPtr item);

    // Raise (enable) or lower the GigE command time-out and retries. The
    // upload raises them and leaves them so: after its reset the camera may
    // be gone or busy.
    bool EnableGigEMaxTimeout(KPX::LrxAPI::CameraPtr camera, bool enable);
    // Switches a Camera Link camera to 230400 baud (enable) or 9600; the
    // switch confirmation time-out is written back in any case. The upload
    // leaves the fast rate: the camera is flashing after its reset.
    bool EnableMaxBaudrate(KPX::LrxAPI::CameraPtr camera, bool enable);

    void ProgressChanged(double progress);
    void MessageNotified(const std::string& text);

signals:
    void ProgressChanged(double dCurrentProgress, double dOverallProgress);
    void MessageNotified(int nMessageType, QString strHint);

protected:
    void run() override;
    // The camera's text in the log (GetDeviceInfo); its failure ends the run.
    // Called on the worker.
    virtual QString DeviceText(const DeviceItemPtr& item) const;

private:
    bool IsStillRunning();
    // Emit the signals on the GUI thread.
    void Notify(int type, const QString& text);
    void ReportProgress(double current, double overall);
    // One camera, from key to verdict, with its interface type once read.
    // Throws for a camera that failed.
    void UploadOne(const DeviceItemPtr& item, const QString& device, LrxInterfaceType& type);
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> SetToUpload(const DeviceItemPtr& item) const;

    boost::shared_ptr<UploadTaskObserver> m_pObserver;
    std::recursive_mutex m_Mutex;
    int m_nState;
    boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> m_pFirmwareManager;
    std::vector<DeviceItemPtr> m_DeviceItems;
    std::set<std::vector<unsigned char>> m_Keys;
    double m_dStart;
    double m_dEnd;
};
