/*
 * Fills a read-only form from one firmware set. Optional parts that the set lacks are hidden
 * together with their labels, so no empty fields are left. The name and value pairs go into a
 * combo box, each value stored with its entry, and InfoIndexChanged copies the chosen value into
 * the text field. The set itself is not kept after construction.
 */
#include "InfoWidget.h"

#include "UpdaterTexts.h"

#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"

#include <boost/date_time/gregorian/gregorian.hpp>

namespace {
const char* const kInfoWidgetContext = "InfoWidget";

// Joins the lines into the edit, or hides label and edit when nothing remains to show.
void ShowLines(const QStringList& lines, QLabel* label, QPlainTextEdit* edit)
{
    QString text;
    for (const QString& line : lines) {
        // Tests the text so far, not the position, so leading empty lines vanish: "", "A" gives
        // just "A", while "A", "" keeps the break after A.
        if (!text.isEmpty())
            text += Updater::Tr(kInfoWidgetContext, "\r\n");
        text += line;
    }
    if (text.isEmpty()) {
        label->hide();
        edit->hide();
    } else {
        edit->setPlainText(text);
    }
}
} // namespace

InfoWidget::InfoWidget(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set, int index,
                       QWidget* parent)
    : QWidget(parent)
{
    if (!set)
        throw KPX::System::Exception("No firmware set passed.");
    if (index < 0)
        throw KPX::System::Exception("Invalid index passed.");
    m_Form.setupUi(this);
    // Shown counting from 1: index 0 reads "1". Widening before the addition keeps the largest int
    // from overflowing.
    m_Form.m_pIndexEdit->setText(QString::number(static_cast<qlonglong>(index) + 1));
    m_Form.m_pVersionEdit->setText(Updater::VersionText(kInfoWidgetContext, *set));
    if (set->HasExpirationDate()) {
        const boost::gregorian::date expiration = set->GetExpirationDate();
        QString text = Updater::DateText(expiration);
        // Strictly earlier than today's local date, so a set is not marked on its expiration day
        // itself.
        if (expiration < boost::gregorian::day_clock::local_day())
            text += Updater::Tr(kInfoWidgetContext, " (Expired)");
        m_Form.m_pExpirationDateEdit->setText(text);
    } else {
        m_Form.m_pExpirationDateLabel->hide();
        m_Form.m_pExpirationDateEdit->hide();
    }
    m_Form.m_pInterfaceEdit->setText(Updater::FromLibrary(set->GetInterface()));
    m_Form.m_pEncryptionCheckBox->setChecked(Updater::IsLocked(*set));
    if (set->HasCreationTimestamp()) {
        m_Form.m_pCreationTimestampEdit->setText(Updater::TimestampText(set->GetCreationTimestamp()));
    } else {
        m_Form.m_pCreationTimestampLabel->hide();
        m_Form.m_pCreationTimestampEdit->hide();
    }
    m_Form.m_pDescriptionEdit->setPlainText(Updater::FromLibrary(set->GetDescription()));

    const KPX::FirmwareTools::FirmwarePackage::FirmwareSet& constSet = *set;
    QStringList models;
    // Entries without a name are left out; if none has one, ShowLines hides the field.
    for (const auto& compatibility : constSet.GetCompatibilities()) {
        if (compatibility.HasName())
            models << Updater::FromLibrary(compatibility.GetName());
    }
    ShowLines(models, m_Form.m_pCompatibilityLabel, m_Form.m_pCompatibilityEdit);
    QStringList serialNumbers;
    // An expression without a pattern becomes an empty line, which alone does not keep the field
    // visible.
    for (const auto& expression : constSet.GetSerialNumberExpressions())
        serialNumbers << Updater::FromLibrary(expression.empty() ? std::string() : expression.str());
    ShowLines(serialNumbers, m_Form.m_pSerialNumberLabel, m_Form.m_pSerialNumberEdit);

    if (constSet.GetInfos().empty()) {
        m_Form.m_pInfoWidget->hide();
    } else {
        // The third argument is stored under Qt::UserRole, where InfoIndexChanged looks for it.
        for (const auto& info : constSet.GetInfos())
            m_Form.m_pInfoComboBox->addItem(QIcon(), Updater::FromLibrary(info.GetName()),
                                            Updater::FromLibrary(info.GetValue()));
    }
}

InfoWidget::~InfoWidget() = default;

void InfoWidget::InfoIndexChanged(int nIndex)
{
    // A combo box reports -1 when it has no current entry; the text field then keeps its content.
    if (nIndex < 0 || nIndex >= m_Form.m_pInfoComboBox->count())
        return;
    const QVariant value = m_Form.m_pInfoComboBox->itemData(nIndex, Qt::UserRole);
    if (value.type() == QVariant::String)
        m_Form.m_pInfoEdit->setPlainText(value.toString());
}
