/*
 * Forwards register access to a delegate under the port's number, and hands the delegate's
 * description to a feature loader as zip data or as XML text.
 */
#include "PseudoPort.h"

#include <memory>
#include <new>

namespace lrx {

int32_t cPseudoPort::Create(uint32_t port, pDelegate* delegate, bool readOnly, cPseudoPort** created)
{
    // A null delegate fails this set-up step, which is why the other methods use mDelegate
    // unchecked.
    cPseudoPort* made = llk::tFactory::MakeOwned<cPseudoPort>([&](cPseudoPort* p) {
        p->mPort = port;
        p->mDelegate = delegate;
        p->mReadOnly = readOnly;
        return delegate ? llk::kOK : llk::kInvalidArgument;
    });
    if (!made)
        return 2;
    *created = made;
    return 0;
}

int32_t cPseudoPort::Read(uint64_t address, size_t length, void* buffer, size_t* done)
{
    return mDelegate->Read(mPort, address, length, buffer, done);
}

int32_t cPseudoPort::Write(uint64_t address, size_t length, const void* data, size_t* done)
{
    return mDelegate->Write(mPort, address, length, data, done);
}

int32_t cPseudoPort::LoadDescription(pDescriptionLoader* features, const char* portName)
{
    if (!features)
        return 4;
    size_t size = 0;
    bool zipped = false;
    // The call without a buffer only learns the size; the second call fills a buffer of that size
    // and may update size and zipped. An empty description is answered with 4, like a missing
    // loader.
    int32_t code = mDelegate->GetDescription(mPort, nullptr, &size, &zipped);
    if (code != 0)
        return code;
    if (size == 0)
        return 4;
    try {
        std::unique_ptr<char[]> buffer(new char[size]);
        code = mDelegate->GetDescription(mPort, buffer.get(), &size, &zipped);
        if (code != 0)
            return code;
        // Zip data goes out with its length, while text relies on its terminating zero: "<a/>"
        // counts as 5 bytes.
        if (zipped)
            return features->LoadZipData(buffer.get(), size, portName);
        // The delegate counts the terminating zero; a text without one is cut at its end.
        buffer[size - 1] = '\0';
        return features->LoadXmlText(buffer.get(), portName);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

} // namespace lrx
