// How a tab widget refuses to be built: its constructor throws a
// TabExtensionException by value and the plug-in's CreateWidget answers the
// exception's code to the host.
#pragma once

#include <QString>

// Codes CreateWidget answers.
enum TabExtensionCode {
    TabExtensionBuilt = 0,
    TabExtensionNotSupported = 4,
    // Building the tab failed for another reason (out of memory, an unexpected
    // exception); the page holds no tab widget.
    TabExtensionFailed = 5
};

class TabExtensionException
{
public:
    TabExtensionException(const QString& widgetName, const QString& message, int code)
        : m_WidgetName(widgetName), m_Message(message), m_Code(code)
    {
    }

    const QString& WidgetName() const { return m_WidgetName; }
    const QString& Message() const { return m_Message; }
    int Code() const { return m_Code; }

private:
    QString m_WidgetName;
    QString m_Message;
    int m_Code;
};

// The camera lacks the features the tab works on.
class TENotSupported : public TabExtensionException
{
public:
    TENotSupported(const QString& widgetName, const QString& message)
        : TabExtensionException(widgetName, message, TabExtensionNotSupported)
    {
    }
};
