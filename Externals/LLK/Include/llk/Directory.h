// cDirectory: lists the entries of one directory, optionally only the names that end
// with a suffix.
//
// Ownership: New returns an autoreleased directory; NextEntry returns new autoreleased
// strings. The directory keeps its path (retained) and stream until it is destroyed.
// Threads: bound to one thread at a time (the stream has a position).
#pragma once

#include "llk/Object.h"

#include <dirent.h>

namespace llk {

class cString;

class cDirectory : public pObject
{
public:
    // Null when the directory cannot be opened (set-up 5) or memory runs out (2).
    static cDirectory* New(const char* path);

    // The next entry's name, skipping "." and ".."; with a suffix only names that end
    // with it byte for byte. Null when the listing is exhausted or reading fails.
    cString* NextEntry(const char* suffix);
    // Starts the listing again from the first entry: 0.
    uint32_t Rewind();

    uint32_t Init() override { return kNotSupported; }
    ~cDirectory() override;
    uint32_t ClassCode() const override { return kClassDirectory; }
    const char* ClassName() const override { return "cDirectory"; }

protected:
    cDirectory() = default;

private:
    friend struct tFactory;
    uint32_t InitWithPath(const char* path);

    DIR* mStream = nullptr;
    cString* mPath = nullptr;
};

// -1 when the text is shorter than the suffix; otherwise the byte comparison of the
// text's last characters with the suffix (0 when the text ends with it).
int EndsWith(const char* text, const char* suffix);

} // namespace llk
