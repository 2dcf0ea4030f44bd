// The event data records of the producer core, copied byte for byte into the
// consumer's buffer by EventGetData. Texts are zero-terminated in their field.
#pragma once

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/Info.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// NEW_BUFFER (1): the buffer handle and the user pointer.
struct BufferData
{
    static const std::size_t kMaxInfoSize = 8;
    BufferData();
    // "No buffer handle passed." (-1009) for a null handle.
    BufferData(void* bufferHandle, void* userPointer);
    boost::shared_ptr<const Info> GetInfo(EVENT_DATA_INFO_CMD command) const;

    void* bufferHandle;
    void* userPointer;
};

// ERROR (0): the code and at most 511 characters of the message.
struct ErrorData
{
    static const std::size_t kMaxInfoSize = 513;
    ErrorData();
    explicit ErrorData(const Exception& error);
    ErrorData(const std::string& text, GC_ERROR code);
    boost::shared_ptr<const Info> GetInfo(EVENT_DATA_INFO_CMD command) const;

    GC_ERROR code;
    char message[512];
};

// FEATURE_INVALIDATE (2): a feature name of at most 63 characters.
struct FeatureInvalidateData
{
    static const std::size_t kMaxInfoSize = 65;
    FeatureInvalidateData();
    // "Feature name too long." (-1009) from 64 characters on.
    explicit FeatureInvalidateData(const std::string& name);
    boost::shared_ptr<const Info> GetInfo(EVENT_DATA_INFO_CMD command) const;

    char name[64];
};

// FEATURE_CHANGE (3): a name of at most 63 and a value of at most 255 characters.
struct FeatureChangeData
{
    static const std::size_t kMaxInfoSize = 257;
    FeatureChangeData();
    // "Feature name too long." then "Feature value too long." (-1009).
    FeatureChangeData(const std::string& name, const std::string& value);
    boost::shared_ptr<const Info> GetInfo(EVENT_DATA_INFO_CMD command) const;

    char name[64];
    char value[256];
};

// A change of the System: one 32-bit value, answered by command 1000 only.
struct SystemChangeEventData
{
    static const std::size_t kMaxInfoSize = 4;
    SystemChangeEventData();
    explicit SystemChangeEventData(std::uint32_t value);
    boost::shared_ptr<const Info> GetInfo(EVENT_DATA_INFO_CMD command) const;

    std::uint32_t value;
};

static_assert(sizeof(BufferData) == 16 && sizeof(ErrorData) == 516 && sizeof(FeatureInvalidateData) == 64 &&
                  sizeof(FeatureChangeData) == 320 && sizeof(SystemChangeEventData) == 4,
              "event record layouts");

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
