// What the back-ends' options forms share: the page with its form layout on
// the parent, and named labels and line edits.
#pragma once

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

struct OptionsPage
{
    QVBoxLayout* verticalLayout;
    QWidget* widget;
    QFormLayout* formLayout;

    // Names the parent (when it has no name yet), sizes it and builds
    // "verticalLayout", the page "widget" and its "formLayout".
    void Build(QWidget* parent, const char* objectName, int width, int height)
    {
        if (parent->objectName().isEmpty())
            parent->setObjectName(QString::fromLatin1(objectName));
        parent->setEnabled(true);
        parent->resize(width, height);
        verticalLayout = new QVBoxLayout(parent);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        widget = new QWidget(parent);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setAutoFillBackground(true);
        formLayout = new QFormLayout(widget);
        formLayout->setObjectName(QStringLiteral("formLayout"));
        verticalLayout->addWidget(widget);
    }
    QLabel* Label(const char* name) const
    {
        QLabel* label = new QLabel(widget);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    }
    QLineEdit* Edit(const char* name, int minimumWidth) const
    {
        QLineEdit* edit = new QLineEdit(widget);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMinimumSize(minimumWidth, 20);
        return edit;
    }
};
