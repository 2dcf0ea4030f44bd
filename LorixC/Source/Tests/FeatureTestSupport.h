// A feature layer over a pseudo port whose registers live in memory, with the description the
// tests of features, actors and the call frame share.
#pragma once

#include "Features.h"
#include "Port.h"
#include "llk/String.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace lrx::test {

// The description, the delegate and MakeFeatures together form a camera without hardware.
// MakeFeatures loads a feature layer through a pseudo port, which asks the delegate for the XML
// and then sends register reads and writes to it. The addresses in the XML are offsets into the
// delegate's memory_, so a test can set a register behind the layer's back or look at what a write
// left there.
inline const char* TestDescription()
{
    // Gain takes 0x10 to 0x13 and Width starts right after it at 0x14, so a write to Gain that is
    // too long shows up in Width. Root lists nine features, one of them invisible. A test searches
    // this text for a piece that spans a line break, so the indentation matters too.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Test" VendorName="Test">
  <Category Name="Root">
    <pFeature>Gain</pFeature><pFeature>GainView</pFeature><pFeature>GainTwice</pFeature>
    <pFeature>Width</pFeature><pFeature>Label</pFeature><pFeature>Locked</pFeature>
    <pFeature>Blob</pFeature><pFeature>Hidden</pFeature><pFeature>Fixed</pFeature>
  </Category>
  <Port Name="Device"/>
  <IntReg Name="Gain"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="GainView"><pValue>Gain</pValue></Integer>
  <IntSwissKnife Name="GainTwice"><pVariable Name="G">Gain</pVariable><Formula>G*2</Formula></IntSwissKnife>
  <IntReg Name="Width"><Address>0x14</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <StringReg Name="Label"><Address>0x20</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
  <IntReg Name="Locked"><Address>0x30</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
  <Register Name="Blob"><Address>0x40</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
  <Integer Name="Hidden"><Visibility>Invisible</Visibility><Value>1</Value></Integer>
  <Integer Name="Fixed"><Value>7</Value></Integer>
</RegisterDescription>
)";
}

// Registers in memory; counts accesses. Any thread (the actor's worker).
class MemoryDelegate : public cPseudoPort::pDelegate
{
public:
    MemoryDelegate() : memory_(0x100, 0) {}
    int32_t GetDescription(int32_t, void* buffer, uint64_t* length, bool* zip) override
    {
        const std::string text = description_;
        *zip = false;
        // A null buffer only asks for the size. The size counts the terminating zero and is
        // reported in full even when a smaller buffer received just the beginning.
        if (buffer)
            std::memcpy(buffer, text.c_str(), std::min<uint64_t>(*length, text.size() + 1));
        *length = text.size() + 1;
        return 0;
    }
    int32_t Read(int32_t, uint64_t address, uint64_t length, void* buffer, uint64_t* done) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A range past the 0x100 bytes is refused before anything is copied or counted: 4 bytes at
        // 0xFE would end at 0x102.
        if (address + length > memory_.size())
            return -1010;
        std::memcpy(buffer, memory_.data() + address, length);
        if (done)
            *done = length;
        ++reads_;
        return 0;
    }
    int32_t Write(int32_t, uint64_t address, uint64_t length, const void* buffer, uint64_t* done) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (address + length > memory_.size())
            return -1010;
        std::memcpy(memory_.data() + address, buffer, length);
        if (done)
            *done = length;
        ++writes_;
        return 0;
    }
    // This bypasses the port: the access is not counted, and a value the feature layer has already
    // cached is not dropped. The range must lie within memory_.
    void Poke(uint64_t address, const void* bytes, size_t length)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(memory_.data() + address, bytes, length);
    }
    std::string description_ = TestDescription();
    std::vector<uint8_t> memory_;
    std::mutex mutex_; // protects: memory_
    int reads_ = 0;
    int writes_ = 0;
};

// A loaded and finalised feature layer over the delegate's memory (autoreleased).
inline cFeatures* MakeFeatures(MemoryDelegate* delegate, int32_t* code)
{
    cFeatures* features = cFeatures::New(false);
    if (!features)
        return nullptr;
    *code = features->BeginLoad();
    // Each step runs only if the one before gave 0, so code keeps the first failure. The layer is
    // returned even then, and callers must check code as well as the pointer.
    if (*code == 0)
        *code = features->LoadModuleXML("Device", cPseudoPort::Create(1, delegate, false), false, nullptr,
                                        nullptr);
    if (*code == 0)
        *code = features->Finalize();
    return features;
}

} // namespace lrx::test
