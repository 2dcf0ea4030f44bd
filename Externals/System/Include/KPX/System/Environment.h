// Questions about the host: byte order and valid names.
#pragma once

#include "KPX/System/Object.h"
// For its initializer: the registry then exists before this unit's statics.
#include "KPX/System/StaticData.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace KPX {
namespace System {

// All operations are static and may be called from any thread.
class Environment : public virtual Object
{
public:
    // The character sets, built once per process.
    class Data
    {
    public:
        Data();
        // 0x01..0x1F, < > : " / \ | and NUL last (39 characters).
        const std::string invalidWindowsCharacters;
        // A-Z a-z 0-9 . _ - (65 characters).
        const std::string portablePosixCharacters;
    };
    static boost::shared_ptr<Data> _GetStaticData();

    // 0 stands for little endian, the only value on the supported hosts.
    static std::int32_t GetByteOrder();
    // Reverses size bytes in place; "No data passed." for null data.
    static void SwapByteOrder(void* data, std::uint64_t size);

    static bool IsNativeName(const std::string& name);
    static bool IsPortablePosixName(const std::string& name);
    static bool IsWindowsName(const std::string& name);
    static bool IsPortableName(const std::string& name);
    static bool IsPortableDirectoryName(const std::string& name);
    static bool IsPortableFileName(const std::string& name);
};

} // namespace System
} // namespace KPX
