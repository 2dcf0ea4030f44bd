// The AOI page's form: a scroll area holding the area group gb_AutoROI with
// the exposure-auto group gb_ExposureAuto inside it. The page fills
// grid_AutoROI and grid_ImageFormat with its own controls.
#pragma once

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLocale>
#include <QScrollArea>
#include <QWidget>

// Builds the page's widget tree from the outside in: form, scroll area, contents widget, area
// group and, inside that, the exposure group. setupUi must run before anything else uses the
// pointers, since it assigns them all and then calls retranslateUi for the visible texts. The two
// inner grids are left empty for the page to fill.
class Ui_AutoROIWidget
{
public:
    QGridLayout* gridLayout;
    QScrollArea* scrollArea;
    QWidget* scrollAreaWidgetContents;
    QGridLayout* gridLayout_2;
    QGroupBox* gb_AutoROI;
    QGridLayout* gridLayout_5;
    QGridLayout* grid_AutoROI;
    QGroupBox* gb_ExposureAuto;
    QGridLayout* gridLayout_3;
    QGridLayout* grid_ImageFormat;

    void setupUi(QWidget* form)
    {
        // A name the caller has already given the form is kept.
        if (form->objectName().isEmpty())
            form->setObjectName("AutoROIWidget");
        form->resize(519, 909);
        QSizePolicy formPolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
        formPolicy.setHeightForWidth(form->sizePolicy().hasHeightForWidth());
        form->setSizePolicy(formPolicy);
        form->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        gridLayout = new QGridLayout(form);
        gridLayout->setObjectName("gridLayout");
        // Ties the form's minimum and maximum size to those of its layout.
        gridLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
        scrollArea = new QScrollArea(form);
        scrollArea->setObjectName("scrollArea");
        scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area resizes the contents widget with its viewport, so the geometry set below
        // is only a starting size.
        scrollArea->setWidgetResizable(true);
        scrollAreaWidgetContents = new QWidget();
        scrollAreaWidgetContents->setObjectName("scrollAreaWidgetContents");
        scrollAreaWidgetContents->setGeometry(QRect(0, 0, 495, 885));
        gridLayout_2 = new QGridLayout(scrollAreaWidgetContents);
        gridLayout_2->setObjectName("gridLayout_2");
        gb_AutoROI = new QGroupBox(scrollAreaWidgetContents);
        gb_AutoROI->setObjectName("gb_AutoROI");
        QSizePolicy groupPolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
        groupPolicy.setHeightForWidth(gb_AutoROI->sizePolicy().hasHeightForWidth());
        gb_AutoROI->setSizePolicy(groupPolicy);
        gb_AutoROI->setMinimumSize(QSize(350, 500));
        // 16777215 is Qt's upper bound for a widget dimension, so the width is unlimited and only
        // the height is capped.
        gb_AutoROI->setMaximumSize(QSize(16777215, 900));
        gridLayout_5 = new QGridLayout(gb_AutoROI);
        gridLayout_5->setObjectName("gridLayout_5");
        // Created without a parent; addLayout below hands it to the enclosing layout.
        grid_AutoROI = new QGridLayout();
        grid_AutoROI->setObjectName("grid_AutoROI");
        gridLayout_5->addLayout(grid_AutoROI, 1, 0, 1, 1);
        gb_ExposureAuto = new QGroupBox(gb_AutoROI);
        gb_ExposureAuto->setObjectName("gb_ExposureAuto");
        gb_ExposureAuto->setMinimumSize(QSize(0, 100));
        // Equal minimum and maximum heights fix this group at 100 pixels, so extra vertical space
        // goes to the rest of the area group.
        gb_ExposureAuto->setMaximumSize(QSize(16777215, 100));
        gridLayout_3 = new QGridLayout(gb_ExposureAuto);
        gridLayout_3->setObjectName("gridLayout_3");
        grid_ImageFormat = new QGridLayout();
        grid_ImageFormat->setObjectName("grid_ImageFormat");
        gridLayout_3->addLayout(grid_ImageFormat, 0, 0, 1, 1);
        gridLayout_5->addWidget(gb_ExposureAuto, 2, 0, 1, 1);
        gridLayout_2->addWidget(gb_AutoROI, 1, 0, 1, 1);
        // The scroll area takes ownership of the contents widget, which was created without a
        // parent.
        scrollArea->setWidget(scrollAreaWidgetContents);
        gridLayout->addWidget(scrollArea, 1, 0, 1, 1);
        retranslateUi(form);
        // Matches slots named on_object_signal against the form's children, so it comes after they
        // exist and have names. Controls the page adds later are not covered and need their own
        // connect calls.
        QMetaObject::connectSlotsByName(form);
    }

    // Sets texts only, so it can be repeated after a language change without rebuilding widgets.
    void retranslateUi(QWidget* form)
    {
        form->setWindowTitle(QCoreApplication::translate("AutoROIWidget", "Form"));
        gb_AutoROI->setTitle(QCoreApplication::translate("AutoROIWidget", "Autofunction AOI"));
        gb_ExposureAuto->setTitle(QCoreApplication::translate("AutoROIWidget", "Exposure Auto"));
    }
};
