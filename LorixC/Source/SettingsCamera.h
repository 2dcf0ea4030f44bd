// lrx::pSettingsCamera: the feature operations through which camera settings are saved and
// loaded. The library's form calls the exported feature functions with the camera's handle
// (SettingsExports.cpp), so that every access passes the same checks as an application's.
//
// Codes: the API codes of the exported feature functions (LorixC.h).
// Threads: one settings call at a time, on the caller's thread.
#pragma once

#include "LorixC.h"

#include <cstdint>

namespace lrx {

class pSettingsCamera
{
public:
    virtual ~pSettingsCamera() = default;
    // Null list and zero length: the count only.
    virtual int32_t FeaturesList(LrxFeatureInfo* list, uint32_t length, uint32_t* count) = 0;
    virtual int32_t ListAffected(const char* name, LrxFeatureInfo* list, uint32_t length,
                                 uint32_t* count) = 0;
    virtual int32_t AccessQuery(const char* name, bool* readable, bool* writable) = 0;
    virtual int32_t IntGet(const char* name, int64_t* value) = 0;
    virtual int32_t IntSet(const char* name, int64_t value) = 0;
    virtual int32_t IntRange(const char* name, int64_t* minimum, int64_t* maximum) = 0;
    virtual int32_t IntIncrement(const char* name, int64_t* increment) = 0;
    virtual int32_t FloatGet(const char* name, double* value) = 0;
    virtual int32_t FloatSet(const char* name, double value) = 0;
    // The entry text belongs to the camera's feature map.
    virtual int32_t EnumGet(const char* name, const char** entry) = 0;
    virtual int32_t EnumSet(const char* name, const char* entry) = 0;
    // Null array and zero length: the count only.
    virtual int32_t EnumRange(const char* name, const char** entries, uint32_t length, uint32_t* count) = 0;
    virtual int32_t EnumIsAvailable(const char* name, const char* entry, bool* available) = 0;
    // Null buffer: the size the value needs, terminator included.
    virtual int32_t StringGet(const char* name, char* buffer, uint32_t size, uint32_t* filled) = 0;
    virtual int32_t StringSet(const char* name, const char* value) = 0;
    virtual int32_t BoolGet(const char* name, bool* value) = 0;
    virtual int32_t BoolSet(const char* name, bool value) = 0;
    // Whether the camera is gone: one of the calls above failed, and the camera does not answer a
    // read of its first register either (where the standard transport layers keep their bootstrap
    // registers).
    virtual bool Lost() = 0;
};

} // namespace lrx
