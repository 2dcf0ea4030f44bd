// The activity record with which caller threads hand the device agent work:
// three integers (the activity code, a second one the agents do not read and a
// sub-code) and named dictionary fields ("error", "block", "from", ...). Owned
// by the caller, used for one activity at a time and recycled through
// cGlobal's "cActivity" pool after Reset. Requests are the kit's llk::cRequest.
#pragma once

#include <cstdint>
#include <llk/Dictionary.h>
#include <llk/Request.h>

namespace llk::gige {

using llk::cRequest;

class cActivity : public llk::cDictionary
{
public:
    // Autoreleased, or null.
    static cActivity* New(int32_t code, int32_t second = 0, int32_t third = 0, uint32_t capacity = 8,
                          float balance = 0.8f);

    uint32_t ClassCode() const override { return 1; }
    const char* ClassName() const override { return "cActivity"; }

    int32_t code = 0;
    int32_t second = 0;
    int32_t third = 0;

    // Zeroes the integers and removes every field.
    void Reset();

protected:
    friend struct llk::tFactory;
    cActivity() = default;
};

} // namespace llk::gige
