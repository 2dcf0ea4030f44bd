// The eleven information values of fixed size, copied out in host byte order.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Wraps one C++ scalar together with the GenTL data type code that describes it, so an information
// query can report type, size and bytes from a single immutable object. The template carries all
// the behaviour: the size follows from sizeof(T), and GetData goes through the inherited
// PrepareCopy check before copying the stored value. The macro further down turns each pairing of
// scalar and code into a named class with the same constructor. The assertion at the end stops the
// build on a platform where the bool, pointer or size types have other widths.
template <class T, INFO_DATATYPE Type>
class FixedValueInfo : public virtual FixedInfo
{
public:
    // The value is copied in. For PtrInfo that means the address alone: the object neither owns
    // nor reads what it points to.
    explicit FixedValueInfo(T value) : m_value(value) {}

    // FixedInfoRegister takes its length from the return type of this method, so a register for
    // UInt16Info is 2 bytes long. Changing the type returned here would change register lengths as
    // well.
    T GetValue() const { return m_value; }

    INFO_DATATYPE GetDataType() const override { return Type; }
    std::size_t GetSize() const override { return sizeof(T); }
    // With a 4-byte value, a null buffer leaves *size at 4; *size of 2 raises "Buffer too small."
    // and writes nothing; *size of 8 copies 4 bytes and sets *size to 4, leaving the last 4 bytes
    // of the buffer as they were.
    void GetData(void* buffer, std::size_t* size) const override
    {
        // False means a size query that PrepareCopy has already answered through *size. The buffer
        // is null in that case, so the copy must not be reached.
        if (!PrepareCopy(buffer, size))
            return;
        // Copied as bytes because the buffer is untyped and need not be aligned for T.
        std::memcpy(buffer, &m_value, sizeof(T));
        *size = sizeof(T);
    }

private:
    // Being const, it can be read by several threads at once without a lock, and an info object
    // cannot be assigned over.
    const T m_value;
};

// Makes a class of its own rather than an alias. BasicInfoRegister::SetInfo casts to the
// register's value class, so a register of a named class refuses an object built directly from the
// template. The inherited constructor stays explicit, and the closing semicolon comes from each
// use.
#define KPX_FIXED_INFO(Name, Type, DataType)                  \
    class Name : public FixedValueInfo<Type, DataType>        \
    {                                                         \
    public:                                                   \
        using FixedValueInfo<Type, DataType>::FixedValueInfo; \
    }

// In this list the scalar and the code must agree in width and signedness, since the consumer
// interprets the copied bytes by the code alone. The compiler does not check the pairing.
KPX_FIXED_INFO(Int16Info, std::int16_t, INFO_DATATYPE_INT16);
KPX_FIXED_INFO(UInt16Info, std::uint16_t, INFO_DATATYPE_UINT16);
KPX_FIXED_INFO(Int32Info, std::int32_t, INFO_DATATYPE_INT32);
KPX_FIXED_INFO(UInt32Info, std::uint32_t, INFO_DATATYPE_UINT32);
KPX_FIXED_INFO(Int64Info, std::int64_t, INFO_DATATYPE_INT64);
KPX_FIXED_INFO(UInt64Info, std::uint64_t, INFO_DATATYPE_UINT64);
KPX_FIXED_INFO(Float64Info, double, INFO_DATATYPE_FLOAT64);
// The 8 bytes delivered are the pointer itself, not the data behind it.
KPX_FIXED_INFO(PtrInfo, void*, INFO_DATATYPE_PTR);
// One byte, 0 or 1.
KPX_FIXED_INFO(Bool8Info, bool, INFO_DATATYPE_BOOL8);
// std::size_t may be the same C++ type as std::uint64_t. The data type argument still gives the
// two separate template instances, so each reports its own code.
KPX_FIXED_INFO(SizeTInfo, std::size_t, INFO_DATATYPE_SIZET);
KPX_FIXED_INFO(PtrDiffTInfo, std::ptrdiff_t, INFO_DATATYPE_PTRDIFF);

#undef KPX_FIXED_INFO

// GetSize and GetData use the compiler's sizeof, so a build with 4-byte pointers would hand out 4
// bytes where 8 are expected. This turns such a build into a compile error. The types with an
// explicit width in their name need no check here.
static_assert(sizeof(bool) == 1 && sizeof(void*) == 8 && sizeof(std::size_t) == 8 && sizeof(std::ptrdiff_t) == 8,
              "GenTL sizes of BOOL8, PTR, SIZET and PTRDIFF");

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
