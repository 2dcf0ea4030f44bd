#include "Request.h"

namespace llk::gige {

cRequest* cRequest::NewWithTags(int32_t tag, int32_t subTag)
{
    return llk::tFactory::Make<cRequest>([&](cRequest* r) {
        r->SetTags(tag, subTag);
        return llk::kOK;
    });
}

cActivity* cActivity::New(int32_t code, int32_t second, int32_t third)
{
    return llk::tFactory::Make<cActivity>([&](cActivity* a) {
        a->code = code;
        a->second = second;
        a->third = third;
        return llk::kOK;
    });
}

bool cActivity::GetUInt64(const char* name, uint64_t* value) const
{
    auto it = fields_.find(name);
    if (it == fields_.end())
        return false;
    *value = it->second;
    return true;
}

bool cActivity::GetInt32(const char* name, int32_t* value) const
{
    uint64_t v;
    if (!GetUInt64(name, &v))
        return false;
    *value = int32_t(uint32_t(v));
    return true;
}

bool cActivity::GetPointer(const char* name, void** value) const
{
    uint64_t v;
    if (!GetUInt64(name, &v))
        return false;
    *value = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
    return true;
}

void cActivity::Reset()
{
    code = second = third = 0;
    fields_.clear();
}

} // namespace llk::gige
