// A camera for the settings tests: a feature layer over registers in memory whose description
// has an enumeration selector, two integer selectors (one of them a look-up table), black-listed
// features and one feature of every value type. Failures can be injected per feature.
#pragma once

#include "FeatureTestSupport.h"
#include "SettingsCamera.h"

#include <map>
#include <string>

namespace lrx::test {

// Supplies a camera that lives in memory: a register description as XML, and an adapter that
// offers a feature layer through the pSettingsCamera interface. Reads and queries go straight to
// the feature layer, save for two size answers that a test can falsify. Writes pass through one
// private template, which counts them and can refuse them by feature name. A test sets the public
// fields before running the code under test and reads the counters afterwards.
inline const char* SettingsDescription()
{
    // The literal has static storage, so the pointer stays valid, and it starts right at "<?xml"
    // because nothing may precede an XML declaration. Indexed registers add index times offset:
    // Gain for Blue is at 0x40 + 2 * 4 = 0x48, TimerDelay 3 at 0x60 + 3 * 8 = 0x78, and LUTValue 6
    // at 0x80 + 6 * 4 = 0x98, just below LUTEnable at 0xA0. The last register ends at 0xAC, so the
    // memory behind the port must reach that far.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="SettingsCamera" VendorName="Test">
  <Category Name="Root">
    <pFeature>Width</pFeature><pFeature>ExposureTime</pFeature><pFeature>DeviceUserID</pFeature>
    <pFeature>ReverseX</pFeature><pFeature>PixelFormat</pFeature><pFeature>Locked</pFeature>
    <pFeature>Reset</pFeature><pFeature>GainSelector</pFeature><pFeature>Gain</pFeature>
    <pFeature>TimerIndex</pFeature><pFeature>TimerDelay</pFeature><pFeature>LUTIndex</pFeature>
    <pFeature>LUTValue</pFeature><pFeature>LUTEnable</pFeature><pFeature>UserSetSelector</pFeature>
    <pFeature>FileAccessLength</pFeature>
  </Category>
  <Port Name="Device"/>
  <IntReg Name="Width"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <FloatReg Name="ExposureTime"><Address>0x08</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <StringReg Name="DeviceUserID"><Address>0x10</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
  <Boolean Name="ReverseX"><pValue>ReverseXReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="ReverseXReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="PixelFormat">
    <EnumEntry Name="Mono8"><Value>0</Value></EnumEntry><EnumEntry Name="Mono16"><Value>1</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatReg"><Address>0x24</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="Locked"><Address>0x28</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="Reset"><pValue>ResetReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="ResetReg"><Address>0x2C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="GainSelector">
    <EnumEntry Name="All"><Value>0</Value></EnumEntry><EnumEntry Name="Red"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Blue"><Value>2</Value></EnumEntry>
    <pValue>GainSelectorReg</pValue><pSelected>Gain</pSelected>
  </Enumeration>
  <IntReg Name="GainSelectorReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="Gain"><Address>0x40</Address><pIndex Offset="4">GainSelector</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="TimerIndex"><pValue>TimerIndexReg</pValue><Min>0</Min><Max>3</Max><pSelected>TimerDelay</pSelected></Integer>
  <IntReg Name="TimerIndexReg"><Address>0x50</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <FloatReg Name="TimerDelay"><Address>0x60</Address><pIndex Offset="8">TimerIndex</pIndex><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Integer Name="LUTIndex"><pValue>LUTIndexReg</pValue><Min>0</Min><Max>6</Max><Inc>2</Inc><pSelected>LUTValue</pSelected></Integer>
  <IntReg Name="LUTIndexReg"><Address>0x54</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="LUTValue"><Address>0x80</Address><pIndex Offset="4">LUTIndex</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Boolean Name="LUTEnable"><pValue>LUTEnableReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="LUTEnableReg"><Address>0xA0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="UserSetSelector">
    <EnumEntry Name="Default"><Value>0</Value></EnumEntry><EnumEntry Name="UserSet1"><Value>1</Value></EnumEntry>
    <pValue>UserSetSelectorReg</pValue>
  </Enumeration>
  <IntReg Name="UserSetSelectorReg"><Address>0xA4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="FileAccessLength"><Address>0xA8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>
)";
}

// pSettingsCamera over a feature layer; counts writes and refuses what `refusals` names.
class FeaturesCamera : public pSettingsCamera
{
public:
    // The feature layer is borrowed: it is not deleted here and must outlive this object.
    explicit FeaturesCamera(cFeatures* features) : f_(features) {}
    int32_t FeaturesList(LrxFeatureInfo* list, uint32_t length, uint32_t* count) override
    {
        // A null list asks for the number of features, and only this question gets the false
        // count. The filling call still reports what the layer says.
        if (list == nullptr && countAnswer != 0) {
            *count = countAnswer;
            return 0;
        }
        *count = length;
        // count goes in as the room in the list and comes back as the layer's number. filledExtra
        // is then added when a list was given, so 16 features with an extra of 2 are reported as
        // 18, though two of those entries were never filled.
        const int32_t code = f_->ListAll(list, sizeof(LrxFeatureInfo), length, count);
        if (list != nullptr)
            *count += filledExtra;
        return code;
    }
    int32_t ListAffected(const char* name, LrxFeatureInfo* list, uint32_t length, uint32_t* count) override
    {
        // Passes the record size along with the length, as ListAll does, so the layer knows the
        // stride of the caller's array.
        return f_->ListAffected(name, list, sizeof(LrxFeatureInfo), length, count);
    }
    int32_t AccessQuery(const char* name, bool* readable, bool* writable) override
    {
        // Reports the layer's own access. A feature named in refusals still looks writable here
        // and fails only when it is written.
        return f_->GetAccess(name, readable, writable);
    }
    int32_t IntGet(const char* name, int64_t* value) override { return f_->GetInt(name, value); }
    int32_t IntSet(const char* name, int64_t value) override
    {
        // The write is wrapped in a lambda so that Write can decide whether it runs; it is called
        // before Write returns, so capturing the arguments by reference is sound.
        return Write(name, [&] { return f_->SetInt(name, value); });
    }
    int32_t IntRange(const char* name, int64_t* minimum, int64_t* maximum) override
    {
        return f_->GetIntRange(name, minimum, maximum);
    }
    int32_t IntIncrement(const char* name, int64_t* increment) override
    {
        // Whether an increment exists is not passed on; the caller gets the code and what the
        // layer left in increment.
        bool has = false;
        return f_->GetIntIncrement(name, increment, &has);
    }
    int32_t FloatGet(const char* name, double* value) override { return f_->GetFloat(name, value); }
    int32_t FloatSet(const char* name, double value) override
    {
        return Write(name, [&] { return f_->SetFloat(name, value); });
    }
    int32_t EnumGet(const char* name, const char** entry) override { return f_->GetEnum(name, entry); }
    int32_t EnumSet(const char* name, const char* entry) override
    {
        return Write(name, [&] { return f_->SetEnum(name, entry); });
    }
    // The layer takes the capacity through count and answers through it as well, so length has to
    // be stored there first.
    int32_t EnumRange(const char* name, const char** entries, uint32_t length, uint32_t* count) override
    {
        *count = length;
        return f_->GetEnumRange(name, entries, count);
    }
    int32_t EnumIsAvailable(const char* name, const char* entry, bool* available) override
    {
        // Tells about one entry of the enumeration, so a caller can pass over entries that cannot
        // be selected at the moment.
        return f_->IsEnumEntryAvailable(name, entry, available);
    }
    int32_t StringGet(const char* name, char* buffer, uint32_t size, uint32_t* filled) override
    {
        // As with the feature count, just the size question with a null buffer is falsified; a
        // call with a buffer gets the true string and length.
        if (buffer == nullptr && stringSizeAnswer != 0) {
            *filled = stringSizeAnswer;
            return 0;
        }
        *filled = size;
        // filled holds the buffer size on entry and is overwritten by the layer.
        return f_->GetString(name, buffer, filled);
    }
    int32_t StringSet(const char* name, const char* value) override
    {
        // The same path as the numeric writes, so a refused string leaves the register untouched.
        return Write(name, [&] { return f_->SetString(name, value); });
    }
    int32_t BoolGet(const char* name, bool* value) override { return f_->GetBool(name, value); }
    int32_t BoolSet(const char* name, bool value) override
    {
        return Write(name, [&] { return f_->SetBool(name, value); });
    }
    // A camera in memory is never gone.
    bool Lost() override { return false; }

    // Answers of a camera description gone wrong: a feature count, a list counted longer than it
    // was filled, a string size (0: the true answers).
    uint32_t countAnswer = 0;
    // Makes a list seem longer than it is, to see whether a caller trusts the count beyond its own
    // array.
    uint32_t filledExtra = 0;
    uint32_t stringSizeAnswer = 0;
    // Matched by the exact feature name. A code of 0 would make a write look successful although
    // it is dropped.
    std::map<std::string, int32_t> refusals; // feature name -> code its writes answer
    // Includes refused writes, so a test can see how often a failing feature was tried again.
    std::map<std::string, int> attempts;     // feature name -> writes tried
    // Counts writes handed to the feature layer, even those the layer itself then fails; refused
    // ones are left out.
    int writes = 0;

private:
    // Every setter goes through here. With a refusal for Gain, three writes to it give attempts 3
    // and writes 0, and the layer is not called.
    template <typename Action> int32_t Write(const char* name, Action action)
    {
        // Counted before the refusal is looked up, and operator[] starts an unseen name at 0.
        ++attempts[name];
        auto it = refusals.find(name);
        if (it != refusals.end())
            return it->second;
        // Raised before the action runs, so its result has no influence on the count.
        ++writes;
        return action();
    }
    // Not owned; each call above uses it without a null check, so it must be set to a live object.
    cFeatures* f_;
};

} // namespace lrx::test
