// A path field with a browse button for one file; the field turns green for
// an existing path and red otherwise. GUI thread only.
#pragma once

#include <QHBoxLayout>
#include <QLineEdit>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

class FileChooserWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FileChooserWidget(QWidget* parent = nullptr);

    QHBoxLayout* horizontalLayout;
    QLineEdit* m_editDestinationFolder;
    QPushButton* m_btnBrowse;
    QString m_caption = QStringLiteral("Select File");
    QString m_filter;

signals:
    void filePathChanged(QString path);

private slots:
    void OnTextChanged(QString text);
    void OnBrowseClicked();
};

// The line edit's colour for an existing or a missing path.
void MarkPathExistence(QLineEdit* edit, const QString& path);

// The icon of an image resource, or the style's standard picture when the
// resource is not there.
QIcon ResourceIcon(const char* path, QStyle::StandardPixmap fallback);
