// A register holding one integer value of the owning module.
#pragma once

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/Register.h"
#include "KPX/Tools/BasicSignal.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Covers exactly sizeof(T) bytes. The owner watches it through three signals:
// read (before every read, and before a partial write of a read-write
// register, so the owner can refresh the value), write (the new value before
// it is stored; a slot refuses it by throwing) and changed (after storing).
template <class T>
class GenericRegister : public virtual Register
{
public:
    typedef KPX::Tools::Signal<void(GenericRegister<T>&)> ReadSignal;
    typedef KPX::Tools::Signal<void(const T&, GenericRegister<T>&)> WriteSignal;
    typedef KPX::Tools::Signal<void(GenericRegister<T>&)> ChangedSignal;

    // Value 0, not initialized.
    GenericRegister(std::uint64_t address, std::int32_t accessMode)
        : m_address(address), m_value(0), m_initialized(false), m_accessMode(accessMode)
    {
    }
    GenericRegister(std::uint64_t address, T value, std::int32_t accessMode)
        : m_address(address), m_value(value), m_initialized(true), m_accessMode(accessMode)
    {
    }

    AddressRange GetAddressRange() const override { return AddressRange(m_address, sizeof(T)); }
    std::int32_t GetAccessMode() const override { return m_accessMode; }

    void Read(std::uint64_t offset, void* buffer, std::size_t* size) override
    {
        CheckAccess(offset, buffer, size, sizeof(T), m_accessMode, false);
        m_readSignal(*this);
        if (!m_initialized)
            throw Exception("Register not initialized.", GC_ERR_ERROR);
        std::memcpy(buffer, reinterpret_cast<const char*>(&m_value) + offset, *size);
    }

    void Write(std::uint64_t offset, const void* buffer, std::size_t* size) override
    {
        CheckAccess(offset, buffer, size, sizeof(T), m_accessMode, true);
        if (*size != sizeof(T)) {
            // A partial write keeps the other bytes: have the owner refresh them first.
            if (m_accessMode == 3)
                m_readSignal(*this);
            if (!m_initialized)
                throw Exception("Register not initialized.", GC_ERR_ERROR);
        }
        T value = m_value;
        std::memcpy(reinterpret_cast<char*>(&value) + offset, buffer, *size);
        m_writeSignal(value, *this);
        m_value = value;
        m_initialized = true;
        try {
            m_changedSignal(*this);
        } catch (...) {
            // The value is stored; a listener's failure does not undo the write.
        }
    }

    // Publishes a value without raising a signal.
    void SetValue(T value)
    {
        m_value = value;
        m_initialized = true;
    }
    // "Register not initialized." (-1001) without a value.
    T GetValue() const
    {
        if (!m_initialized)
            throw Exception("Register not initialized.", GC_ERR_ERROR);
        return m_value;
    }
    bool IsInitialized() const { return m_initialized; }
    // Drops the value: 0 and not initialized, without raising a signal.
    void Clear()
    {
        m_value = 0;
        m_initialized = false;
    }
    void SetAccessMode(std::int32_t accessMode) { m_accessMode = accessMode; }

    ReadSignal& GetReadSignal() { return m_readSignal; }
    WriteSignal& GetWriteSignal() { return m_writeSignal; }
    ChangedSignal& GetChangedSignal() { return m_changedSignal; }

private:
    const std::uint64_t m_address;
    T m_value;
    bool m_initialized;
    std::int32_t m_accessMode;
    KPX::Tools::BasicSignal<void(GenericRegister<T>&)> m_readSignal;
    KPX::Tools::BasicSignal<void(const T&, GenericRegister<T>&)> m_writeSignal;
    KPX::Tools::BasicSignal<void(GenericRegister<T>&)> m_changedSignal;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
