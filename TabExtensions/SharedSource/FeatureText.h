// Reads the texts of a feature with the class-based API's two calls (size
// first, then a zeroed buffer one byte longer). Used by the framework only.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <QString>

#include <new>
#include <vector>

namespace TabFeatureText {

// call: anything taking (char* buffer, unsigned int& size). Answers the API's
// code, LrxErrorResources when the buffer cannot be had.
template <class Call>
LrxErrorType Read(Call call, QString& text)
{
    unsigned int size = 0;
    LrxErrorType code = call(nullptr, size);
    if (code != LrxErrorSuccess)
        return code;
    try {
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
        if (size > 0) {
            code = call(buffer.data(), size);
            if (code != LrxErrorSuccess)
                return code;
        }
        text = QString::fromLatin1(buffer.data());
    } catch (const std::bad_alloc&) {
        return LrxErrorResources;
    }
    return LrxErrorSuccess;
}

inline LrxErrorType Name(const KPX::LrxAPI::FeaturePtr& feature, QString& name)
{
    return Read([&](char* buffer, unsigned int& size) { return feature->GetName(buffer, size); }, name);
}

inline LrxErrorType Value(const KPX::LrxAPI::FeaturePtr& feature, QString& value)
{
    return Read([&](char* buffer, unsigned int& size) { return feature->GetValue(buffer, size); }, value);
}

} // namespace TabFeatureText
