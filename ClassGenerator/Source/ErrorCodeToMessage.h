// Texts of the API's result codes; "<unknown>" for a code without one.
#pragma once

#include "LorixC.h"

#include <QString>

QString ErrorCodeToMessage(LrxErrorType code);
