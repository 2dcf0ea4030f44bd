// The updater's only top-level window: the loaded container, the camera
// table with one firmware choice per camera, and the three activities
// (listing cameras in the background, loading a container, updating the
// chosen cameras after their keys were found). GUI thread; no slot lets an
// exception out (a failure becomes a critical message box).
#pragma once

#include "DeviceItem.h"
#include "EnumerationThread.h"
#include "FirmwareSelection.h"
#include "Ui_MainWindow.h"

#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"
#include "LorixCPP/LorixCPP.h"

#include <QMainWindow>

#include <boost/shared_ptr.hpp>

class DeviceListModel;
class QCloseEvent;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Loads the container (when named; its failure is shown, not thrown) and
    // starts the first camera listing. The firmware manager's and the
    // enumeration thread's failures leave the constructor.
    MainWindow(KPX::LrxAPI::LorixSystem& system, const char* containerFile, QWidget* parent = nullptr,
               Qt::WindowFlags flags = Qt::WindowFlags());
    // Aborts a listing and waits for it before anything goes.
    ~MainWindow() override;

    void OpenFile(const QString& fileName);
    void StartEnumeration();
    void AbortEnumeration();
    void SetSelectedFirmwareSets(SelectionMode mode);
    bool HasUploads() const;

    const Ui_MainWindow& Form() const { return m_Form; }
    DeviceListModel* Model() const { return m_pDeviceListModel; }
    EnumerationThread& Enumeration() const { return *m_pEnumerationThread; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void ClearSelectionButtonClicked();
    void EnumerateButtonClicked();
    void InfoButtonClicked();
    void OpenButtonClicked();
    void SelectUpdatesButtonClicked();
    void UploadButtonClicked();
    void EnumerationThreadFinished();
    void EnumerationProgressChanged(double dProgress);
    void DeviceFound(DeviceItemPtr pDeviceItem);
    void DeviceItemsChanged();

private:
    void FitLogo();
    // Enabled exactly when some row has a chosen set and no listing runs.
    void UpdateUploadButton();
    void Upload();

    Ui_MainWindow m_Form;
    KPX::LrxAPI::LorixSystem& m_System;
    boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> m_pFirmwareManager;
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> m_pFirmwarePackage;
    bool m_bCloseRequested;
    SelectionMode m_SelectionMode;
    boost::shared_ptr<EnumerationThread> m_pEnumerationThread;
    DeviceListModel* m_pDeviceListModel;
    bool m_bPackageChanged;
};
