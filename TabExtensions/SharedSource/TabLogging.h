// The tab plug-ins' diagnostics. Debug lines go to this category, which is off
// unless enabled with QT_LOGGING_RULES="lorix.tabs.debug=true"; a plug-in
// never installs a message handler of its own.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTabExtensions)
