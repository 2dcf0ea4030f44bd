// The register space of one module as the feature layer sees it: reads and writes at addresses,
// and the loading of the module's register description into the features.
//
// Threads: a port is used only from its module's actor; it holds no lock.
#pragma once

#include "llk/Object.h"

#include <cstddef>
#include <cstdint>

namespace features {

// The abstract port.
class pPortBase : public llk::pObject
{
};

} // namespace features

namespace lrx {

// What a port hands a module's description to: the features' loaders, each answering 0 or a
// code. The port name is the one the description's port node is connected under.
class pDescriptionLoader
{
public:
    virtual ~pDescriptionLoader() = default;
    virtual int32_t LoadXmlFile(const char* path, const char* portName) = 0;
    virtual int32_t LoadZipFile(const char* path, const char* portName) = 0;
    virtual int32_t LoadXmlText(const char* text, const char* portName) = 0;
    virtual int32_t LoadZipData(const void* data, size_t length, const char* portName) = 0;
};

class pPort : public features::pPortBase
{
public:
    virtual bool IsWritable() const = 0;
    // A GenTL status code: 0 or a negative GenTL error.
    virtual int32_t Read(uint64_t address, size_t length, void* buffer, size_t* done) = 0;
    virtual int32_t Write(uint64_t address, size_t length, const void* data, size_t* done) = 0;
    virtual int32_t LoadDescription(pDescriptionLoader* features, const char* portName) = 0;
};

} // namespace lrx
