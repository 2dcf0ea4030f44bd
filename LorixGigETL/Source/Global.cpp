#include "Global.h"

namespace gige {

cGlobal::~cGlobal()
{
    for (auto& [tag, objects] : pool_)
        for (auto* o : objects)
            o->Release();
}

llk::pObject* cGlobal::Take(const char* tag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pool_.find(tag);
    if (it == pool_.end() || it->second.empty())
        return nullptr;
    llk::pObject* o = it->second.back();
    it->second.pop_back();
    return o;
}

void cGlobal::Give(const char* tag, llk::pObject* object)
{
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& objects = pool_[tag];
    if (objects.size() >= kPerTag)
        return;
    object->Retain();
    objects.push_back(object);
}

} // namespace gige
