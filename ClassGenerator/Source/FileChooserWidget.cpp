/*
 * Couples a line edit with a browse button and colours the edit by whether its path exists. Typing
 * and browsing share one route: a chosen file is put into the edit, whose textChanged signal then
 * recolours it and emits filePathChanged.
 */
#include "FileChooserWidget.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>

void MarkPathExistence(QLineEdit* edit, const QString& path)
{
    // A folder counts as existing just as a file does, and an empty path is marked red.
    edit->setStyleSheet(QFileInfo::exists(path) ? QStringLiteral("QLineEdit { background-color: rgb(100,255,100);}")
                                                : QStringLiteral("QLineEdit { background-color: rgb(255,100,100);}"));
}

QIcon ResourceIcon(const char* path, QStyle::StandardPixmap fallback)
{
    // An icon built from a missing resource is not reported as an error; it merely offers no
    // sizes, which is what the test below relies on.
    const QIcon icon(QString::fromLatin1(path));
    // Without the image resources the buttons keep the style's own picture.
    return icon.availableSizes().isEmpty() ? QApplication::style()->standardIcon(fallback) : icon;
}

FileChooserWidget::FileChooserWidget(QWidget* parent) : QWidget(parent)
{
    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_editDestinationFolder = new QLineEdit(this);
    m_editDestinationFolder->setObjectName(QStringLiteral("m_editDestinationFolder"));
    horizontalLayout->addWidget(m_editDestinationFolder);
    m_btnBrowse = new QPushButton(this);
    m_btnBrowse->setObjectName(QStringLiteral("m_btnBrowse"));
    m_btnBrowse->setIcon(ResourceIcon(":/LorixClassGenerator/Resources/BrowseFolder_16.png", QStyle::SP_DirOpenIcon));
    horizontalLayout->addWidget(m_btnBrowse);
    connect(m_btnBrowse, &QPushButton::clicked, this, &FileChooserWidget::OnBrowseClicked);
    connect(m_editDestinationFolder, &QLineEdit::textChanged, this, &FileChooserWidget::OnTextChanged);
}

void FileChooserWidget::OnTextChanged(QString text)
{
    MarkPathExistence(m_editDestinationFolder, text);
    emit filePathChanged(text);
}

void FileChooserWidget::OnBrowseClicked()
{
    // Caption and filter are read at each click, so an owner can set them at any time after
    // construction. Cancelling yields an empty string, and the old path then stays.
    const QString chosen = QFileDialog::getOpenFileName(this, m_caption, m_editDestinationFolder->text(), m_filter);
    if (!chosen.isEmpty())
        m_editDestinationFolder->setText(chosen);
}
