// The log device: every write becomes one paragraph of a text edit; writes
// after the text edit is gone are dropped. GUI thread only.
#pragma once

#include <QIODevice>
#include <QPointer>
#include <QTextEdit>

class TextEditIoDevice : public QIODevice
{
    Q_OBJECT
public:
    TextEditIoDevice(QTextEdit* textEdit, QObject* parent);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    QPointer<QTextEdit> m_textEdit;
};
