// A path field for a folder with a browse button; not used by the window.
// GUI thread only.
#pragma once

#include <QLineEdit>
#include <QWidget>

class FolderChooserWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FolderChooserWidget(QWidget* parent = nullptr);

    QLineEdit* m_editFolder;

private slots:
    void OnTextChanged(QString text);
    void OnBrowseClicked();
};
