// LorixUSBTL.cti as a consumer loads it: with dlopen, its functions looked
// up by name.
#pragma once

#include "KPX/TransportLayer/Base/GenTLFunctions.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace {

// The producer's functions, looked up once per process on first use, so that
// a test run in a fresh process meets a producer nobody has called yet.
struct Producer
{
#define KPX_POINTER(name, parameters, arguments) GC_ERROR(*name) parameters = nullptr;
    KPX_GENTL_FUNCTIONS(KPX_POINTER)
#undef KPX_POINTER

    // A copy at another path is a producer of its own, with the settings file
    // beside it.
    explicit Producer(const char* path = LORIX_USBTL)
    {
        void* const module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            throw std::runtime_error(::dlerror());
#define KPX_LOOKUP(name, parameters, arguments) \
    name = reinterpret_cast<decltype(name)>(::dlsym(module, #name));
        KPX_GENTL_FUNCTIONS(KPX_LOOKUP)
#undef KPX_LOOKUP
    }
};

const Producer& P()
{
    static const Producer producer;
    return producer;
}

// The calling thread's last error as "code: text".
std::string LastError(const Producer& producer = P())
{
    GC_ERROR code = 0;
    char text[512];
    std::size_t size = sizeof text;
    if (producer.GCGetLastError(&code, text, &size) != GC_ERR_SUCCESS)
        return "unreadable";
    return std::to_string(code) + ": " + text;
}

} // namespace
