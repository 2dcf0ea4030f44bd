// Information values: the immutable answers to GenTL information queries.
#pragma once

#include "KPX/System/Object.h"

#include <GenTL.h>

#include <cstddef>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Made with new, then held only through boost::shared_ptr<const Info>;
// nothing changes a value after construction, so any number of threads may
// query one at once.
class Info : public virtual ::KPX::System::Object
{
public:
    virtual INFO_DATATYPE GetDataType() const = 0;
    // The number of bytes GetData writes.
    virtual std::size_t GetSize() const = 0;
    // Copies the value under the GenTL size rules: a null size is "No size
    // passed." (-1009); a null buffer asks for the size; *size below GetSize
    // is "Buffer too small." (-1016) with nothing written and *size kept;
    // otherwise the value is written and *size set to the bytes written.
    virtual void GetData(void* buffer, std::size_t* size) const = 0;

protected:
    // The checks every GetData makes first; true when buffer is to receive
    // GetSize() bytes, false after answering a size query.
    bool PrepareCopy(void* buffer, std::size_t* size) const;
};

// Values whose size is fixed by their type.
class FixedInfo : public virtual Info
{
};

// Values whose size depends on their content.
class VariableInfo : public virtual Info
{
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
