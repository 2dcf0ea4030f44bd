/*
 * Carries reads and writes to a connected IPort or to bytes in memory and turns a failed transfer
 * into a result code. The exception itself goes into the slot that mFailure points to, since the
 * return value is only a number. A caller that gets kPortRaised has to look there for the cause.
 */
#include "NodePorts.h"

#include "NodeExceptions.h"

#include <cstring>
#include <new>

namespace lrx::nodes {

using GenICam::AccessException;
using GenICam::FormatMessage;

// Whatever access throws is caught here, so no exception unwinds into the caller; the null test
// sits inside the try to take the same path.
template <class F> uint32_t cPortSlot::Guarded(F&& access)
{
    try {
        if (mPort == nullptr)
            throw AccessException("port not connected");
        access();
        return 0;
    } catch (...) {
        *mFailure = std::current_exception();
        return kPortRaised;
    }
}

bool cPortSlot::IsWritable()
{
    try {
        const GenApi::EAccessMode mode = mPort != nullptr ? mPort->GetAccessMode() : GenApi::NI;
        return mode == GenApi::RW || mode == GenApi::WO;
    } catch (...) {
        // A port that fails to tell its mode counts as not writable, and the failure slot is left
        // alone.
        return false;
    }
}

uint32_t cPortSlot::Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred)
{
    const uint32_t result =
        Guarded([&] { mPort->Read(buffer, static_cast<int64_t>(address), static_cast<int64_t>(length)); });
    if (result == 0 && transferred != nullptr)
        *transferred = length;
    return result;
}

uint32_t cPortSlot::Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred)
{
    const uint32_t result =
        Guarded([&] { mPort->Write(buffer, static_cast<int64_t>(address), static_cast<int64_t>(length)); });
    if (result == 0 && transferred != nullptr)
        *transferred = length;
    return result;
}

void cDataPort::Assign(const uint8_t* data, uint64_t size)
{
    mCopy.assign(data, data + size);
    // An empty vector may return a null data(), which HasData would take for no event, so an event
    // of zero bytes still gets a non-null address.
    mData = mCopy.data() != nullptr ? mCopy.data() : reinterpret_cast<const uint8_t*>("");
    mSize = size;
}

void cDataPort::Borrow(const uint8_t* data, uint64_t size)
{
    mCopy.clear();
    mData = data;
    mSize = size;
}

void cDataPort::Clear()
{
    mCopy.clear();
    mData = nullptr;
    mSize = 0;
}

uint32_t cDataPort::Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred)
{
    if (mData == nullptr) {
        *mFailure = std::make_exception_ptr(AccessException("no data attached to the port"));
        return kPortRaised;
    }
    // Comparing length with mSize - address avoids the wrap that address + length could have: with
    // 8 bytes, address 6 and length 4 fail because 4 > 2.
    if (address > mSize || length > mSize - address) {
        *mFailure = std::make_exception_ptr(AccessException(FormatMessage(
            "access outside the port's %llu bytes (address=%llu; length=%llu)",
            static_cast<unsigned long long>(mSize), static_cast<unsigned long long>(address),
            static_cast<unsigned long long>(length))));
        return kPortRaised;
    }
    if (length != 0)
        std::memcpy(buffer, mData + address, length);
    if (transferred != nullptr)
        *transferred = length;
    return 0;
}

uint32_t cDataPort::Write(uint64_t, uint64_t, const void*, uint64_t*)
{
    *mFailure = std::make_exception_ptr(AccessException("the port is read-only"));
    return kPortRaised;
}

} // namespace lrx::nodes
