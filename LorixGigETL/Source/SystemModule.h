// cSystem: the transport-layer module seen by the entry layer. Its own port
// serves fixed texts and the embedded description below 0xF0000000 on the
// caller's thread; everything that changes lives in its agent (SystemAgent.h)
// and is reached through requests. Operations answer GenTL or internal codes.
#pragma once

#include "AgentModule.h"
#include "SystemAgent.h"

namespace gige {

class cSystem : public cAgentModule
{
public:
    // Autoreleased, with its agent and register map; null when either cannot be made.
    static cSystem* New();
    uint32_t ClassCode() const override { return 4109; }
    const char* ClassName() const override { return "cSystem"; }

    int32_t UpdateInterfaceList(bool8_t* changed);
    int32_t GetNumInterfaces(uint32_t* count);
    int32_t GetInterfaceID(uint32_t index, char* buffer, size_t* size);
    int32_t GetInterfaceInfo(const char* id, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                             size_t* size);

    // pModule (CompareID keeps the default).
    int32_t GetID(char* buffer, size_t* size) override;
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override;

    static const OwnPort& Port();
    cSystemAgent* Agent() const { return agent_.get(); }

protected:
    friend struct llk::tFactory;
    cSystem() = default;
    uint32_t Init() override;
    const OwnPort& OwnPortOf() const override { return Port(); }
    llk::gige::pAgent* AgentOf() const override { return agent_.get(); }

private:
    llk::gige::Ref<cSystemAgent> agent_;
};

} // namespace gige
