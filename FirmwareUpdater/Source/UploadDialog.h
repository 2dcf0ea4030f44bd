// The modal window of one upload: owns and starts the UploadThread, shows
// its log and progress, turns abort into close when the thread has ended.
// GUI thread; the thread's signals arrive queued.
#pragma once

#include "UploadThread.h"
#include "Ui_UploadDialog.h"

#include <QDialog>

#include <set>
#include <vector>

class UploadDialog : public QDialog
{
    Q_OBJECT

public:
    // The thread's constructor exceptions pass; the thread starts at once.
    UploadDialog(boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                 const std::vector<DeviceItemPtr>& items, const std::set<std::vector<unsigned char>>& keys,
                 QWidget* parent = nullptr);
    // The thread is aborted and waited for first.
    ~UploadDialog() override;

    const Ui_UploadDialog& Form() const { return m_Form; }
    UploadThread& Thread() { return m_UploadThread; }

public slots:
    // Aborts while the thread runs; closes once it has ended.
    void reject() override;

private slots:
    void ProgressChanged(double dCurrentProgress, double dOverallProgress);
    void MessageNotified(int nMessageType, QString strHint);
    void UploadThreadFinished();

private:
    Ui_UploadDialog m_Form;
    UploadThread m_UploadThread;
};
