// The form of the main window.
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

// Builds the main window's widget tree in setupUi, wires the buttons to slots of the window by
// name and leaves the wording to retranslateUi. The public pointers hold no valid address until
// setupUi has run. Call setupUi once per window: a second call would create a second set of
// widgets and overwrite the pointers to the first.
class Ui_MainWindow
{
public:
    // These pointers own nothing. Widgets belong to their Qt parents and layouts to the widget or
    // layout they are put into, so destroying the window frees them.
    QWidget* m_pCentralWidget;
    QGridLayout* m_pWidgetLayout;
    QGroupBox* m_pDeviceListGroupBox;
    QVBoxLayout* m_pDeviceListGroupLayout;
    QHBoxLayout* m_pDeviceListButtonsLayout;
    QPushButton* m_pEnumerateButton;
    QProgressBar* m_pEnumerationProgressBar;
    QLabel* m_pEnumerationIconLabel;
    QLabel* m_pEnumerationLabel;
    QPushButton* m_pSelectUpdatesButton;
    QPushButton* m_pClearSelectionButton;
    QTableView* m_pDeviceTableView;
    QHBoxLayout* m_pBottomLayout;
    QLabel* m_pLogoLabel;
    QPushButton* m_pUploadButton;
    QGroupBox* m_pFileGroupBox;
    QVBoxLayout* m_pFileGroupLayout;
    QHBoxLayout* m_pFileLayout;
    QLineEdit* m_pFileNameLineEdit;
    QPushButton* m_pOpenButton;
    QPushButton* m_pInfoButton;

    // Works from the outside in: the central widget and its grid, then three blocks for the grid
    // rows, then tab order, texts and connections. The window passed in must declare the six click
    // slots named near the end.
    void setupUi(QMainWindow* window)
    {
        if (window->objectName().isEmpty())
            window->setObjectName("MainWindow");
        window->setEnabled(true);
        window->resize(1024, 512);
        window->setWindowIcon(QIcon(":/MainWindow/Icon.png"));
        window->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        m_pCentralWidget = new QWidget(window);
        m_pCentralWidget->setObjectName("m_pCentralWidget");
        m_pWidgetLayout = new QGridLayout(m_pCentralWidget);
        m_pWidgetLayout->setObjectName("m_pWidgetLayout");
        m_pWidgetLayout->setSpacing(6);
        m_pWidgetLayout->setContentsMargins(11, 11, 11, 11);

        m_pDeviceListGroupBox = new QGroupBox(m_pCentralWidget);
        m_pDeviceListGroupBox->setObjectName("m_pDeviceListGroupBox");
        m_pDeviceListGroupLayout = new QVBoxLayout(m_pDeviceListGroupBox);
        m_pDeviceListGroupLayout->setObjectName("m_pDeviceListGroupLayout");
        m_pDeviceListGroupLayout->setSpacing(6);
        m_pDeviceListGroupLayout->setContentsMargins(11, 11, 11, 11);
        // Created without a parent; addLayout below hands it to the group's layout, which then
        // owns it. Its widgets are children of the group box, because a layout cannot be the
        // parent of a widget.
        m_pDeviceListButtonsLayout = new QHBoxLayout();
        m_pDeviceListButtonsLayout->setObjectName("m_pDeviceListButtonsLayout");
        m_pDeviceListButtonsLayout->setSpacing(6);
        m_pEnumerateButton = Button(m_pDeviceListGroupBox, "m_pEnumerateButton", ":/MainWindow/Refresh.png");
        m_pDeviceListButtonsLayout->addWidget(m_pEnumerateButton);
        m_pEnumerationProgressBar = new QProgressBar(m_pDeviceListGroupBox);
        m_pEnumerationProgressBar->setObjectName("m_pEnumerationProgressBar");
        QSizePolicy expandingFixed(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A fresh QSizePolicy has the height-for-width flag cleared, so the bar's own flag is
        // copied over before its policy is replaced.
        expandingFixed.setHeightForWidth(m_pEnumerationProgressBar->sizePolicy().hasHeightForWidth());
        m_pEnumerationProgressBar->setSizePolicy(expandingFixed);
        m_pEnumerationProgressBar->setMinimumSize(100, 0);
        // A new QProgressBar sits below its minimum and shows no text; setting 0 makes it show 0%
        // from the start.
        m_pEnumerationProgressBar->setValue(0);
        m_pEnumerationProgressBar->setAlignment(Qt::AlignCenter);
        m_pEnumerationProgressBar->setTextVisible(true);
        m_pDeviceListButtonsLayout->addWidget(m_pEnumerationProgressBar);
        m_pEnumerationIconLabel = new QLabel(m_pDeviceListGroupBox);
        m_pEnumerationIconLabel->setObjectName("m_pEnumerationIconLabel");
        m_pEnumerationIconLabel->setEnabled(true);
        m_pEnumerationIconLabel->setSizePolicy(FixedPolicy(m_pEnumerationIconLabel));
        // Equal minimum and maximum pin the icon at 16 by 16, and setScaledContents below fits the
        // pixmap to that square whatever its own size.
        m_pEnumerationIconLabel->setMinimumSize(16, 16);
        m_pEnumerationIconLabel->setMaximumSize(16, 16);
        m_pEnumerationIconLabel->setPixmap(QPixmap(":/MainWindow/Warning.png"));
        m_pEnumerationIconLabel->setScaledContents(true);
        m_pDeviceListButtonsLayout->addWidget(m_pEnumerationIconLabel);
        m_pEnumerationLabel = new QLabel(m_pDeviceListGroupBox);
        m_pEnumerationLabel->setObjectName("m_pEnumerationLabel");
        m_pDeviceListButtonsLayout->addWidget(m_pEnumerationLabel);
        m_pDeviceListButtonsLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        m_pSelectUpdatesButton = Button(m_pDeviceListGroupBox, "m_pSelectUpdatesButton", ":/MainWindow/AutoSelect.png");
        m_pDeviceListButtonsLayout->addWidget(m_pSelectUpdatesButton);
        m_pClearSelectionButton =
            Button(m_pDeviceListGroupBox, "m_pClearSelectionButton", ":/MainWindow/ClearSelect.png");
        m_pDeviceListButtonsLayout->addWidget(m_pClearSelectionButton);
        m_pDeviceListGroupLayout->addLayout(m_pDeviceListButtonsLayout);
        m_pDeviceTableView = new QTableView(m_pDeviceListGroupBox);
        m_pDeviceTableView->setObjectName("m_pDeviceTableView");
        // A single click or a change of the current cell is enough to open an editor, provided the
        // model flags the cell as editable.
        m_pDeviceTableView->setEditTriggers(QAbstractItemView::AllEditTriggers);
        m_pDeviceTableView->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pDeviceTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_pDeviceTableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_pDeviceTableView->horizontalHeader()->setCascadingSectionResizes(true);
        m_pDeviceTableView->horizontalHeader()->setDefaultSectionSize(180);
        m_pDeviceTableView->horizontalHeader()->setHighlightSections(false);
        // The last column fills the remaining width, so the default of 180 does not hold for it.
        m_pDeviceTableView->horizontalHeader()->setStretchLastSection(true);
        m_pDeviceTableView->verticalHeader()->setVisible(false);
        m_pDeviceTableView->verticalHeader()->setHighlightSections(false);
        m_pDeviceListGroupLayout->addWidget(m_pDeviceTableView);
        // Grid rows, not the order of creation, decide what is seen: the file group goes to row 0,
        // this list to row 1 and the bottom bar to row 3.
        m_pWidgetLayout->addWidget(m_pDeviceListGroupBox, 1, 0, 1, 1);

        m_pBottomLayout = new QHBoxLayout();
        m_pBottomLayout->setObjectName("m_pBottomLayout");
        m_pBottomLayout->setSpacing(6);
        m_pLogoLabel = new QLabel(m_pCentralWidget);
        m_pLogoLabel->setObjectName("m_pLogoLabel");
        m_pLogoLabel->setSizePolicy(FixedPolicy(m_pLogoLabel));
        m_pLogoLabel->setMinimumSize(160, 40);
        m_pLogoLabel->setMaximumSize(130, 40);
        m_pLogoLabel->setPixmap(QPixmap(":/MainWindow/Logo.png"));
        m_pLogoLabel->setScaledContents(true);
        m_pLogoLabel->setAlignment(Qt::AlignCenter);
        m_pBottomLayout->addWidget(m_pLogoLabel);
        m_pBottomLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        m_pUploadButton = Button(m_pCentralWidget, "m_pUploadButton", ":/MainWindow/Update.png");
        QSizePolicy minimumFixed(QSizePolicy::Minimum, QSizePolicy::Fixed);
        minimumFixed.setHeightForWidth(m_pUploadButton->sizePolicy().hasHeightForWidth());
        m_pUploadButton->setSizePolicy(minimumFixed);
        m_pUploadButton->setIconSize(QSize(32, 32));
        m_pBottomLayout->addWidget(m_pUploadButton);
        m_pWidgetLayout->addLayout(m_pBottomLayout, 3, 0, 1, 1);

        m_pFileGroupBox = new QGroupBox(m_pCentralWidget);
        m_pFileGroupBox->setObjectName("m_pFileGroupBox");
        m_pFileGroupLayout = new QVBoxLayout(m_pFileGroupBox);
        m_pFileGroupLayout->setObjectName("m_pFileGroupLayout");
        m_pFileGroupLayout->setSpacing(6);
        m_pFileGroupLayout->setContentsMargins(11, 11, 11, 11);
        m_pFileLayout = new QHBoxLayout();
        m_pFileLayout->setObjectName("m_pFileLayout");
        m_pFileLayout->setSpacing(6);
        m_pFileNameLineEdit = new QLineEdit(m_pFileGroupBox);
        m_pFileNameLineEdit->setObjectName("m_pFileNameLineEdit");
        // Keeps the line out of reach of Tab and clicks; as it is also read-only, the user cannot
        // type into it and its text has to come from code.
        m_pFileNameLineEdit->setFocusPolicy(Qt::NoFocus);
        m_pFileNameLineEdit->setStyleSheet("border: 1px solid darkgray; background-color: transparent");
        m_pFileNameLineEdit->setReadOnly(true);
        m_pFileLayout->addWidget(m_pFileNameLineEdit);
        m_pOpenButton = Button(m_pFileGroupBox, "m_pOpenButton", ":/MainWindow/OpenFile.png");
        m_pFileLayout->addWidget(m_pOpenButton);
        m_pInfoButton = Button(m_pFileGroupBox, "m_pInfoButton", ":/MainWindow/Info.png");
        // Starts disabled, so a click cannot reach InfoButtonClicked until code enables the
        // button.
        m_pInfoButton->setEnabled(false);
        m_pFileLayout->addWidget(m_pInfoButton);
        m_pFileGroupLayout->addLayout(m_pFileLayout);
        m_pWidgetLayout->addWidget(m_pFileGroupBox, 0, 0, 1, 1);

        window->setCentralWidget(m_pCentralWidget);
        // Tab order would otherwise follow creation order, where the file group comes last. Each
        // call places its second widget right after its first, so the calls must form a chain in
        // this sequence.
        QWidget::setTabOrder(m_pOpenButton, m_pInfoButton);
        QWidget::setTabOrder(m_pInfoButton, m_pEnumerateButton);
        QWidget::setTabOrder(m_pEnumerateButton, m_pSelectUpdatesButton);
        QWidget::setTabOrder(m_pSelectUpdatesButton, m_pClearSelectionButton);
        QWidget::setTabOrder(m_pClearSelectionButton, m_pDeviceTableView);
        QWidget::setTabOrder(m_pDeviceTableView, m_pUploadButton);
        // Must come after the last widget is created, since it dereferences the pointers set
        // above.
        retranslateUi(window);
        // String-based connections are checked at run time: if a slot is renamed or not declared
        // as a slot in the window's class, the code still compiles, but connect fails and the
        // button does nothing.
        QObject::connect(m_pUploadButton, SIGNAL(clicked()), window, SLOT(UploadButtonClicked()));
        QObject::connect(m_pEnumerateButton, SIGNAL(clicked()), window, SLOT(EnumerateButtonClicked()));
        QObject::connect(m_pOpenButton, SIGNAL(clicked()), window, SLOT(OpenButtonClicked()));
        QObject::connect(m_pInfoButton, SIGNAL(clicked()), window, SLOT(InfoButtonClicked()));
        QObject::connect(m_pSelectUpdatesButton, SIGNAL(clicked()), window, SLOT(SelectUpdatesButtonClicked()));
        QObject::connect(m_pClearSelectionButton, SIGNAL(clicked()), window, SLOT(ClearSelectionButtonClicked()));
        // Finds children by object name and connects slots named like on_m_pOpenButton_clicked.
        // Such a slot would run in addition to the one connected explicitly above.
        QMetaObject::connectSlotsByName(window);
    }

    // Can be called again after a language change. It puts back the initial wording, so a text
    // changed at run time, for instance in m_pEnumerationLabel, is lost.
    void retranslateUi(QMainWindow* window)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
        window->setWindowTitle(tr("Lorix Firmware Updater"));
        m_pDeviceListGroupBox->setTitle(tr("Cameras"));
        m_pEnumerateButton->setText(tr("Update camera list"));
        // QProgressBar replaces %p with the percentage, so 42 in the default range of 0 to 100
        // shows as 42%.
        m_pEnumerationProgressBar->setFormat(tr("%p%"));
        // A QLabel shows either a text or a pixmap; a non-empty string here would replace the icon
        // set in setupUi.
        m_pEnumerationIconLabel->setText(QString());
        m_pEnumerationLabel->setText(tr("Updating camera list..."));
        m_pSelectUpdatesButton->setText(tr("Select updates"));
        m_pClearSelectionButton->setText(tr("Clear selection"));
        m_pLogoLabel->setText(QString());
        m_pUploadButton->setText(tr("Update cameras"));
        m_pFileGroupBox->setTitle(tr("Firmware container file"));
        m_pOpenButton->setText(tr("Open"));
        m_pInfoButton->setText(tr("Info"));
    }

private:
    // Makes a button without text, which retranslateUi adds later, and does not place it: the
    // caller must add it to a layout. The parent owns it. A missing icon resource gives a button
    // without an icon, not an error.
    static QPushButton* Button(QWidget* parent, const char* name, const char* icon)
    {
        QPushButton* button = new QPushButton(parent);
        button->setObjectName(name);
        button->setIcon(QIcon(icon));
        return button;
    }

    // Fixed in both directions, so a layout keeps the widget at its size hint, within its minimum
    // and maximum. The widget is only read; the caller still has to apply the returned policy.
    static QSizePolicy FixedPolicy(QWidget* widget)
    {
        QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
        return policy;
    }
};
