/*
 * Maps a result code to its English text by using the negated code as an index into a fixed table.
 * Success is 0 and the errors count downwards from -1.
 */
#include "ErrorCodeToMessage.h"

QString ErrorCodeToMessage(LrxErrorType code)
{
    // The position is the meaning: code -3 reads texts[3], "The designated instance (camera,
    // feature etc.) cannot be found." A new text belongs at the end, since inserting one would
    // shift all that follow.
    static const char* const texts[] = {
        "No error.",
        "Unexpected fault in LrxApi or driver.",
        "LrxStartup was not called before the current command.",
        "The designated instance (camera, feature etc.) cannot be found.",
        "The given handle is not valid.",
        "Device was not opened for usage.",
        "Operation is invalid with the current access mode.",
        "One of the parameters was invalid (usually an illegal pointer).",
        "The given struct size is not valid for this version of the API.",
        "More data was returned in a string/list than space was provided.",
        "The feature type for this access function was wrong.",
        "The value was not valid; either out of bounds or not an increment of the minimum.",
        "Timeout during wait.",
        "Other error.",
        "Resources not available (e.g memory).",
        "Call is invalid in the current context (e.g callback).",
        "No transport layers were found.",
        "API feature is not implemented.",
        "API feature is not supported.",
        "A multiple registers reads or writes was partially completed.",
    };
    const int count = static_cast<int>(sizeof(texts) / sizeof(texts[0]));
    // With 20 texts, the codes 0 to -19 have an entry. Positive codes and -20 fall through to
    // "<unknown>".
    if (code > 0 || -code >= count)
        return QStringLiteral("<unknown>");
    return QString::fromLatin1(texts[-code]);
}
