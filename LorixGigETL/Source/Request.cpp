/*
 * Builds activity records through the kit's factory, setting the three integers before the
 * dictionary is initialised, and empties a record so that it can be used again.
 */
#include "Request.h"

namespace llk::gige {

cActivity* cActivity::New(int32_t code, int32_t second, int32_t third, uint32_t capacity, float balance)
{
    return llk::tFactory::Make<cActivity>([&](cActivity* a) {
        a->code = code;
        a->second = second;
        a->third = third;
        return a->InitWithEntries(capacity, balance);
    });
}

void cActivity::Reset()
{
    code = second = third = 0;
    RemoveAll();
}

} // namespace llk::gige
