// Lists the cameras the updater can offer. Each run lists the cameras, reads
// the ones not read before (open, ask the firmware manager, read the device
// information, close) and reports every camera it can offer with
// DeviceFound; known cameras are reported from memory. A camera the API
// reports unplugged is forgotten and read afresh when it comes back.
//
// Threads: the owner (GUI thread) calls everything but run(); run() is the
// worker; the observer is called on the API's notification thread. m_Mutex
// (recursive, so that the owner can hold it across IsRunning and Start or
// Abort) protects: m_nState, m_KnownCameras, m_bHasResult, m_nResult,
// m_Info. The signals are emitted on the GUI thread (see WorkerThread).
#pragma once

#include "DeviceItem.h"
#include "WorkerThread.h"

#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"
#include "LorixCPP/LorixCPP.h"

#include <QString>

#include <boost/shared_ptr.hpp>

#include <map>
#include <mutex>
#include <string>

class EnumerationThread : public WorkerThread
{
    Q_OBJECT

public:
    class DeviceListObserver : public KPX::LrxAPI::ICameraListObserver
    {
    public:
        // "No enumeration thread passed.".
        explicit DeviceListObserver(EnumerationThread* thread);
        ~DeviceListObserver() override;
        void CameraListChanged(KPX::LrxAPI::CameraPtr camera, KPX::LrxAPI::UpdateTriggerType reason) override;

    private:
        EnumerationThread* m_pThread;
    };

    // Registers the camera-list observer. "No firmware manager passed.",
    // "Could not allocate device list observer.", "Could not register camera
    // list observer (Error code: %0).".
    EnumerationThread(KPX::LrxAPI::LorixSystem& system,
                      boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                      QObject* parent = nullptr);
    // Unregisters the observer, aborts a run and waits for it to end.
    ~EnumerationThread() override;

    std::recursive_mutex& GetMutex();
    bool IsRunning();
    // "Enumeration thread already running.".
    void Start();
    // "Enumeration thread not running.".
    void Abort();
    // 0 all read, 1 some cameras could not be read, 2 the list failed.
    // "No result available." until a run has ended since the last Start.
    int GetResult();
    // Also "No info available." for result 0.
    QString GetInfo();
    void DeviceUnplugged(KPX::LrxAPI::CameraPtr camera);
    // Forgets every known camera, so that the next run reads each one again
    // (after an upload has changed their firmware).
    void ForgetCameras();

signals:
    void ProgressChanged(double dProgress);
    void DeviceFound(DeviceItemPtr pDeviceItem);

protected:
    void run() override;

private:
    bool IsStillRunning();
    // Reads one new camera: the item, or empty for a camera the manager does
    // not handle; throws for a camera that could not be read.
    DeviceItemPtr ReadCamera(const KPX::LrxAPI::CameraPtr& camera);

    KPX::LrxAPI::LorixSystem& m_System;
    KPX::LrxAPI::shared_ptr<DeviceListObserver> m_pObserver;
    std::recursive_mutex m_Mutex;
    int m_nState;
    std::map<std::string, DeviceItemPtr> m_KnownCameras;
    boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> m_pFirmwareManager;
    bool m_bHasResult;
    int m_nResult;
    QString m_Info;
};
