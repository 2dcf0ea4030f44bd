/*
 * Defines the logging category with warnings as its lowest enabled level.
 */
#include "TabLogging.h"

Q_LOGGING_CATEGORY(lcTabExtensions, "lorix.tabs", QtWarningMsg)
