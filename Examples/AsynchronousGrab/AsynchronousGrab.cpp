/*
 * Gives the shared grab window its title; GrabWindow does the rest.
 */
#include "AsynchronousGrab.h"

AsynchronousGrab::AsynchronousGrab(QWidget* parent, Qt::WindowFlags flags)
    : GrabWindow(parent, flags, QStringLiteral("Lorix API Asynchronous Grab Example"))
{
}
