// Runs a slot's work so that no exception reaches the event loop and so the
// host: a failure becomes a debug line naming the slot.
#pragma once

#include "TabLogging.h"

#include <QDebug>

#include <exception>

template <class Work>
void RunGuarded(const char* where, Work work)
{
    try {
        work();
    } catch (const std::exception& failure) {
        qCDebug(lcTabExtensions) << "Lorix Error" << where << failure.what();
    } catch (...) {
        qCDebug(lcTabExtensions) << "Lorix Error" << where;
    }
}
