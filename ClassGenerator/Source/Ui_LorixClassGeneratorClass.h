// The class generator window's form.
#pragma once

#include "FileChooserWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

// A plain holder of pointers, not a QObject: the widgets belong to the window handed to setupUi
// and are deleted with it. The pointers have no value before setupUi has run and must not be used
// once the window is gone.
class Ui_LorixClassGeneratorClass
{
public:
    QAction* m_actionAbout;
    QAction* m_actionAbout_Qt;
    QAction* m_actionExit;
    QWidget* centralWidget;
    QGridLayout* gridLayout_2;
    QVBoxLayout* verticalLayout_2;
    QGridLayout* gridLayout;
    QLabel* m_lblCameras;
    QPushButton* m_btnRefresh;
    QListWidget* m_listBoxCameras;
    QVBoxLayout* verticalLayout;
    QLabel* m_lblDestinationFolder;
    QHBoxLayout* horizontalLayout;
    QLineEdit* m_editDestinationFolder;
    QPushButton* m_btnBrowse;
    QCheckBox* m_cbOverwriteFiles;
    QVBoxLayout* verticalLayout_3;
    QLabel* m_lblLanguage;
    QTabWidget* m_twOptions;
    QWidget* tab1;
    QWidget* tab2;
    QPushButton* m_btnRun;
    QVBoxLayout* verticalLayout_4;
    QLabel* m_lblMessages_2;
    QTextEdit* m_messages;
    QMenuBar* menuBar;
    QMenu* menu_File;
    QMenu* menu_Help;
    QStatusBar* statusBar;

    // Builds from the outside in: actions, central widget, the columns of the grid, then menus and
    // status bar. Texts, the chosen tab and the slot connections come last, since they need the
    // finished tree.
    void setupUi(QMainWindow* window)
    {
        // A name that the caller has already given the window is kept.
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("LorixClassGeneratorClass"));
        window->resize(782, 482);
        window->setWindowIcon(QIcon(QStringLiteral(":/LorixClassGenerator/Resources/stripes_256.png")));
        // The object names are more than labels: connectSlotsByName at the end matches slots
        // called on_<object name>_<signal> to them. Renaming an object here silently cuts off such
        // a slot.
        m_actionAbout = Named(new QAction(window), "m_actionAbout");
        m_actionAbout_Qt = Named(new QAction(window), "m_actionAbout_Qt");
        m_actionExit = Named(new QAction(window), "m_actionExit");
        m_actionExit->setShortcutContext(Qt::WindowShortcut);
        centralWidget = Named(new QWidget(window), "centralWidget");
        // The main grid has three columns. The cameras take rows 0 and 1 of columns 0 and 1; in
        // column 2 the destination, the options and the Run button lie in rows 0, 1 and 2; the
        // messages span all three columns in row 3.
        gridLayout_2 = Named(new QGridLayout(centralWidget), "gridLayout_2");
        gridLayout_2->setSpacing(6);
        gridLayout_2->setContentsMargins(11, 11, 11, 11);

        // Inner layouts are created without a parent and are taken over by the layout they are
        // added to. Their widgets already have centralWidget as parent.
        verticalLayout_2 = Named(new QVBoxLayout(), "verticalLayout_2");
        verticalLayout_2->setSpacing(6);
        gridLayout = Named(new QGridLayout(), "gridLayout");
        gridLayout->setSpacing(6);
        m_lblCameras = Named(new QLabel(centralWidget), "m_lblCameras");
        m_lblCameras->setMinimumSize(53, 0);
        gridLayout->addWidget(m_lblCameras, 0, 0);
        m_btnRefresh = Named(new QPushButton(centralWidget), "m_btnRefresh");
        m_btnRefresh->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_btnRefresh->setLayoutDirection(Qt::RightToLeft);
        // The form gives this button and the Browse button an icon but no text.
        m_btnRefresh->setIcon(ResourceIcon(":/LorixClassGenerator/Resources/Refresh.png", QStyle::SP_BrowserReload));
        gridLayout->addWidget(m_btnRefresh, 0, 1);
        verticalLayout_2->addLayout(gridLayout);
        m_listBoxCameras = Named(new QListWidget(centralWidget), "m_listBoxCameras");
        m_listBoxCameras->setMinimumSize(169, 199);
        verticalLayout_2->addWidget(m_listBoxCameras);
        gridLayout_2->addLayout(verticalLayout_2, 0, 0, 2, 2);

        verticalLayout = Named(new QVBoxLayout(), "verticalLayout");
        verticalLayout->setSpacing(6);
        // A margin of -1 keeps the style's default, so only the bottom margin is changed, to 30.
        verticalLayout->setContentsMargins(-1, -1, -1, 30);
        m_lblDestinationFolder = Named(new QLabel(centralWidget), "m_lblDestinationFolder");
        m_lblDestinationFolder->setMinimumSize(53, 0);
        m_lblDestinationFolder->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        verticalLayout->addWidget(m_lblDestinationFolder);
        horizontalLayout = Named(new QHBoxLayout(), "horizontalLayout");
        horizontalLayout->setSpacing(6);
        m_editDestinationFolder = Named(new QLineEdit(centralWidget), "m_editDestinationFolder");
        horizontalLayout->addWidget(m_editDestinationFolder);
        m_btnBrowse = Named(new QPushButton(centralWidget), "m_btnBrowse");
        m_btnBrowse->setIcon(ResourceIcon(":/LorixClassGenerator/Resources/BrowseFolder_16.png", QStyle::SP_DirOpenIcon));
        horizontalLayout->addWidget(m_btnBrowse);
        verticalLayout->addLayout(horizontalLayout);
        m_cbOverwriteFiles = Named(new QCheckBox(centralWidget), "m_cbOverwriteFiles");
        verticalLayout->addWidget(m_cbOverwriteFiles);
        gridLayout_2->addLayout(verticalLayout, 0, 2, 1, 1);

        verticalLayout_3 = Named(new QVBoxLayout(), "verticalLayout_3");
        verticalLayout_3->setSpacing(6);
        m_lblLanguage = Named(new QLabel(centralWidget), "m_lblLanguage");
        m_lblLanguage->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        verticalLayout_3->addWidget(m_lblLanguage);
        m_twOptions = Named(new QTabWidget(centralWidget), "m_twOptions");
        m_twOptions->setAutoFillBackground(true);
        m_twOptions->setTabShape(QTabWidget::Rounded);
        m_twOptions->setElideMode(Qt::ElideNone);
        // The pages are created without a parent, and addTab hands them to the tab widget. Their
        // titles stay empty until retranslateUi fills them in.
        tab1 = Named(new QWidget(), "tab1");
        tab1->setAutoFillBackground(true);
        m_twOptions->addTab(tab1, QString());
        tab2 = Named(new QWidget(), "tab2");
        m_twOptions->addTab(tab2, QString());
        verticalLayout_3->addWidget(m_twOptions);
        gridLayout_2->addLayout(verticalLayout_3, 1, 2, 1, 1);

        m_btnRun = Named(new QPushButton(centralWidget), "m_btnRun");
        gridLayout_2->addWidget(m_btnRun, 2, 2, 1, 1);

        verticalLayout_4 = Named(new QVBoxLayout(), "verticalLayout_4");
        verticalLayout_4->setSpacing(6);
        m_lblMessages_2 = Named(new QLabel(centralWidget), "m_lblMessages_2");
        m_lblMessages_2->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        verticalLayout_4->addWidget(m_lblMessages_2);
        m_messages = Named(new QTextEdit(centralWidget), "m_messages");
        m_messages->setReadOnly(true);
        verticalLayout_4->addWidget(m_messages);
        gridLayout_2->addLayout(verticalLayout_4, 3, 0, 1, 3);
        // The window takes ownership of the central widget and, through it, of everything laid out
        // above.
        window->setCentralWidget(centralWidget);

        menuBar = Named(new QMenuBar(window), "menuBar");
        menuBar->setGeometry(QRect(0, 0, 782, 26));
        menu_File = Named(new QMenu(menuBar), "menu_File");
        menu_Help = Named(new QMenu(menuBar), "menu_Help");
        window->setMenuBar(menuBar);
        statusBar = Named(new QStatusBar(window), "statusBar");
        window->setStatusBar(statusBar);
        // Being a child of the menu bar does not show a menu; it appears once its action is added.
        // The order of these calls is the order on screen.
        menuBar->addAction(menu_File->menuAction());
        menuBar->addAction(menu_Help->menuAction());
        menu_File->addAction(m_actionExit);
        menu_Help->addAction(m_actionAbout);
        menu_Help->addAction(m_actionAbout_Qt);

        // Only now do all the widgets and both tabs exist that it sets texts on.
        retranslateUi(window);
        // Selects the second page, tab2. Done before the slots are connected, so a slot matched by
        // name to the tab widget's currentChanged is not called while the form is being built.
        m_twOptions->setCurrentIndex(1);
        QMetaObject::connectSlotsByName(window);
    }

    // Sets texts and shortcuts only, so it can run again after a change of language. In the titles
    // of actions and menus, "&" marks the letter that works as the keyboard mnemonic, such as the
    // x of "E&xit".
    void retranslateUi(QMainWindow* window)
    {
        window->setWindowTitle(tr("Lorix SDK - Class Generator"));
        m_actionAbout->setText(tr("&About"));
        // The key itself goes through the translation, so a translated text must still be one that
        // QKeySequence can read.
        m_actionAbout->setShortcut(QKeySequence(tr("F1")));
        m_actionAbout_Qt->setText(tr("About &Qt"));
        m_actionAbout_Qt->setShortcut(QKeySequence(tr("Ctrl+F1")));
        m_actionExit->setText(tr("E&xit"));
        m_lblCameras->setText(tr("Detected Cameras"));
        m_lblDestinationFolder->setText(tr("Destination Folder"));
        m_cbOverwriteFiles->setText(tr("Overwrite Files without Warning"));
        m_lblLanguage->setText(tr("Programming Language"));
        // The index is looked up from the page, so each title stays with its page even if the tabs
        // have been moved or others put before them.
        m_twOptions->setTabText(m_twOptions->indexOf(tab1), tr("tab1"));
        m_twOptions->setTabText(m_twOptions->indexOf(tab2), tr("tab2"));
        m_btnRun->setText(tr("Run"));
        m_lblMessages_2->setText(tr("Messages"));
        menu_File->setTitle(tr("&File"));
        menu_Help->setTitle(tr("&Help"));
    }

private:
    // The context is the window's default object name, without the "Ui_" of this class.
    // Translations are found only under this exact text.
    static QString tr(const char* text) { return QCoreApplication::translate("LorixClassGeneratorClass", text); }
    // Returns the object with its own type, so that creating, naming and storing fit in one line
    // without a cast. It serves widgets, layouts and actions alike, since each of them is a
    // QObject.
    template <class T>
    static T* Named(T* object, const char* name)
    {
        object->setObjectName(QString::fromLatin1(name));
        return object;
    }
};
