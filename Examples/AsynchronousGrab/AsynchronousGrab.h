// The asynchronous grab example's window: pick a camera, start and stop the
// acquisition, see the frames as they arrive. GUI thread.
#pragma once

#include "GrabWindow.h"

class AsynchronousGrab : public KPX::LrxAPI::Examples::GrabWindow
{
    Q_OBJECT
public:
    explicit AsynchronousGrab(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
