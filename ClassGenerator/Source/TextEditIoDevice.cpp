#include "TextEditIoDevice.h"

TextEditIoDevice::TextEditIoDevice(QTextEdit* textEdit, QObject* parent) : QIODevice(parent), m_textEdit(textEdit)
{
    open(QIODevice::WriteOnly | QIODevice::Text);
}

qint64 TextEditIoDevice::readData(char*, qint64)
{
    return 0;
}

qint64 TextEditIoDevice::writeData(const char* data, qint64 length)
{
    // Exactly the bytes handed over, in the stream's UTF-8; no terminator is assumed.
    if (m_textEdit) {
        QString text = QString::fromUtf8(data, static_cast<int>(length));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        m_textEdit->append(text);
    }
    return length;
}
