// Read-only registers whose bytes are one information value of the module,
// refreshed through their read signal at every read.
#pragma once

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/Info.h"
#include "KPX/TransportLayer/Base/Register.h"
#include "KPX/Tools/BasicSignal.h"

#include <boost/shared_ptr.hpp>

#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

class InfoRegister : public virtual Register
{
public:
    virtual bool HasInfo() const = 0;
    // Makes value the held value and its GetData output the register's bytes
    // (zeros behind). "Invalid pointer type." (-1009) for null or a value of
    // another class; "Info too long for register." (-1009) when it does not
    // fit. A refused value leaves the register as it was.
    virtual void SetInfo(const boost::shared_ptr<const Info>& value) = 0;
    // Drops the value; the bytes stay.
    virtual void ResetInfo() = 0;
    // "Register not initialized." (-1001) without a value.
    virtual boost::shared_ptr<const Info> GetInfo() const = 0;
    // 0 or 1; "Info registers are read only." (-1009) above 1.
    virtual void SetAccessMode(std::uint32_t accessMode) = 0;
};

// The part both forms share. T is the value class, const-qualified for a
// register that starts readable; Self is the register's own class, which the
// read signal hands to its slots.
template <class T, class Self>
class BasicInfoRegister : public virtual InfoRegister
{
public:
    typedef KPX::Tools::Signal<void(Self&)> ReadSignal;

    AddressRange GetAddressRange() const override { return AddressRange(m_address, m_image.size()); }
    std::int32_t GetAccessMode() const override { return m_accessMode; }

    void Read(std::uint64_t offset, void* buffer, std::size_t* size) override
    {
        CheckAccess(offset, buffer, size, m_image.size(), m_accessMode, false);
        m_readSignal(static_cast<Self&>(*this));
        if (!m_info)
            throw Exception("Register not initialized.", GC_ERR_ERROR);
        std::memcpy(buffer, m_image.data() + offset, *size);
    }

    bool HasInfo() const override { return static_cast<bool>(m_info); }

    void SetInfo(const boost::shared_ptr<const Info>& value) override
    {
        const boost::shared_ptr<const T> typed = boost::dynamic_pointer_cast<const T>(value);
        if (!typed)
            throw Exception("Invalid pointer type.", GC_ERR_INVALID_PARAMETER);
        std::size_t size = typed->GetSize();
        if (size > m_image.size())
            throw Exception("Info too long for register.", GC_ERR_INVALID_PARAMETER);
        std::vector<char> image(m_image.size(), 0);
        typed->GetData(image.data(), &size);
        m_image.swap(image);
        m_info = typed;
    }

    void ResetInfo() override { m_info.reset(); }

    boost::shared_ptr<const Info> GetInfo() const override
    {
        if (!m_info)
            throw Exception("Register not initialized.", GC_ERR_ERROR);
        return m_info;
    }

    void SetAccessMode(std::uint32_t accessMode) override
    {
        if (accessMode > 1)
            throw Exception("Info registers are read only.", GC_ERR_INVALID_PARAMETER);
        m_accessMode = static_cast<std::int32_t>(accessMode);
    }

    ReadSignal& GetReadSignal() { return m_readSignal; }

protected:
    BasicInfoRegister(std::uint64_t address, std::uint64_t length)
        : m_image(length, 0), m_address(address), m_accessMode(std::is_const<T>::value ? 1 : 0)
    {
        // Validates the range as every register's range.
        AddressRange(address, length);
    }

private:
    boost::shared_ptr<const T> m_info;
    std::vector<char> m_image;
    const std::uint64_t m_address;
    std::int32_t m_accessMode;
    KPX::Tools::BasicSignal<void(Self&)> m_readSignal;
};

// A register of a length fixed at construction; the value may be shorter.
template <class T>
class VariableInfoRegister : public BasicInfoRegister<T, VariableInfoRegister<T>>
{
public:
    VariableInfoRegister(std::uint64_t address, std::uint64_t length)
        : BasicInfoRegister<T, VariableInfoRegister<T>>(address, length)
    {
    }

    void Write(std::uint64_t, const void*, std::size_t*) override
    {
        throw Exception("Write access not permitted.", GC_ERR_ACCESS_DENIED);
    }
};

// A register exactly as long as the value class's fixed size.
template <class T>
class FixedInfoRegister : public BasicInfoRegister<T, FixedInfoRegister<T>>
{
public:
    explicit FixedInfoRegister(std::uint64_t address)
        : BasicInfoRegister<T, FixedInfoRegister<T>>(address, sizeof(decltype(std::declval<T&>().GetValue())))
    {
    }

    void Write(std::uint64_t, const void*, std::size_t*) override
    {
        throw Exception("Write access not permitted.", GC_ERR_INVALID_PARAMETER);
    }
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
