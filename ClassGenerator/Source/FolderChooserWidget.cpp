/*
 * Offers a folder path as an editable field with a browse button. A chosen folder is written into
 * the field, and the resulting textChanged signal recolours it; the widget has no signal of its
 * own, so a user reads or watches m_editFolder directly.
 */
#include "FolderChooserWidget.h"

#include "FileChooserWidget.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>

FolderChooserWidget::FolderChooserWidget(QWidget* parent) : QWidget(parent)
{
    // Layout and button need no members, because their Qt parent deletes them.
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editFolder = new QLineEdit(this);
    layout->addWidget(m_editFolder);
    QPushButton* browse = new QPushButton(this);
    layout->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, &FolderChooserWidget::OnBrowseClicked);
    connect(m_editFolder, &QLineEdit::textChanged, this, &FolderChooserWidget::OnTextChanged);
}

void FolderChooserWidget::OnTextChanged(QString text)
{
    MarkPathExistence(m_editFolder, text);
}

void FolderChooserWidget::OnBrowseClicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select File"), m_editFolder->text(),
                                                             QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        m_editFolder->setText(chosen);
}
