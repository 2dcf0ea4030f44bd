// Units of work a caller thread hands to an agent and waits for.
//
// cRequest: tag, sub-tag, a pointer to the caller's argument record and the
// result code the agent sets. cActivity: three integers (the activity code, a
// second one and a sub-code) and named fields. Both are owned by the caller,
// used for one request at a time, and may be recycled through cGlobal's pools
// after Reset.
#pragma once

#include <cstdint>
#include <llk/Object.h>
#include <map>
#include <string>

namespace llk::gige {

class cRequest : public llk::pObject
{
public:
    // Autoreleased, or null.
    static cRequest* NewWithTags(int32_t tag, int32_t subTag);

    void SetTags(int32_t tag, int32_t subTag)
    {
        tag_ = tag;
        subTag_ = subTag;
    }
    int32_t Tag() const { return tag_; }
    int32_t SubTag() const { return subTag_; }
    void SetData(void* data) { data_ = data; }
    void* Data() const { return data_; }
    void SetResult(int32_t result) { result_ = result; }
    int32_t Result() const { return result_; }
    void Reset() { tag_ = subTag_ = result_ = 0, data_ = nullptr; }

protected:
    friend struct llk::tFactory;
    cRequest() = default;

private:
    int32_t tag_ = 0;
    int32_t subTag_ = 0;
    void* data_ = nullptr;
    int32_t result_ = 0;
};

class cActivity : public llk::pObject
{
public:
    // Autoreleased, or null.
    static cActivity* New(int32_t code, int32_t second = 0, int32_t third = 0);

    int32_t code = 0;
    int32_t second = 0;
    int32_t third = 0;

    void SetUInt64(const char* name, uint64_t value) { fields_[name] = value; }
    bool GetUInt64(const char* name, uint64_t* value) const;
    void SetInt32(const char* name, int32_t value) { SetUInt64(name, uint64_t(uint32_t(value))); }
    bool GetInt32(const char* name, int32_t* value) const;
    void SetPointer(const char* name, void* value) { SetUInt64(name, reinterpret_cast<uintptr_t>(value)); }
    bool GetPointer(const char* name, void** value) const;
    // Zeroes the integers and removes every field.
    void Reset();

protected:
    friend struct llk::tFactory;
    cActivity() = default;

private:
    std::map<std::string, uint64_t> fields_;
};

} // namespace llk::gige
