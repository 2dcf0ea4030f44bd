// The description the typed-access, callback and adapter tests share.
#pragma once

namespace lrx::nodes::test {

// Supplies one XML register description whose nodes pair each kind of feature with a plain case
// and an awkward one. Features such as Width, Gain and Mode reach the Device port through a
// separate register node, while Name, Model, Raw and Selected are registers listed directly as
// features. Chunk and event nodes sit on ports of their own, which carry an id instead of standing
// for device memory. The nodes depend on each other by name and by address, so a change to one can
// alter what another reads.
inline const char* const kTypedDescription = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="Typed" VendorName="Test" SchemaMajorVersion="1" SchemaMinorVersion="1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Acquisition</pFeature>
    <pFeature>Width</pFeature>
    <pFeature>ChunkCategory</pFeature>
    <pFeature>EventCategory</pFeature>
  </Category>
  <Category Name="Acquisition">
    <DisplayName>Acquisition Control</DisplayName>
    <pFeature>Trigger</pFeature>
    <pFeature>Gain</pFeature>
    <pFeature>Mode</pFeature>
    <pFeature>Name</pFeature>
    <pFeature>Enabled</pFeature>
    <pFeature>Start</pFeature>
    <pFeature>Stop</pFeature>
    <pFeature>Raw</pFeature>
    <pFeature>Binning</pFeature>
    <pFeature>Temperature</pFeature>
    <pFeature>Absent</pFeature>
    <pFeature>Model</pFeature>
    <pFeature>Selector</pFeature>
    <pFeature>Selected</pFeature>
  </Category>
  <Category Name="Trigger"><pFeature>Delay</pFeature></Category>
  <Category Name="ChunkCategory"><pFeature>ChunkCounter</pFeature><pFeature>ChunkStamp</pFeature></Category>
  <Category Name="EventCategory"><pFeature>EventFrameStart</pFeature><pFeature>EventStamp</pFeature></Category>
  <Port Name="Device"/>
  <Port Name="ChunkPort"><ChunkID>A0</ChunkID></Port>
  <Port Name="StampPort"><ChunkID>0xB1</ChunkID></Port>
  <Port Name="EventPort"><EventID>9001</EventID></Port>
  <Integer Name="Width">
    <ToolTip>Width of the image</ToolTip>
    <pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max><Inc>16</Inc>
    <Unit>px</Unit>
  </Integer>
  <IntReg Name="WidthReg">
    <pInvalidator>Binning</pInvalidator>
    <Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Delay" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <pValue>DelayReg</pValue><Min>0</Min><Max>1000</Max>
  </Integer>
  <IntReg Name="DelayReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Float Name="Gain">
    <Visibility>Guru</Visibility>
    <pValue>GainReg</pValue><Min>0</Min><Max>24</Max><Unit>dB</Unit>
    <Representation>Logarithmic</Representation>
  </Float>
  <FloatReg Name="GainReg"><Address>0x8</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Once"><Value>1</Value><pIsAvailable>Never</pIsAvailable></EnumEntry>
    <EnumEntry Name="Continuous"><DisplayName>Always</DisplayName><Value>2</Value></EnumEntry>
    <EnumEntry Name="Hidden"><Value>3</Value><pIsImplemented>Never</pIsImplemented></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Never"><Value>0</Value></Integer>
  <StringReg Name="Name"><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
  <StringReg Name="Model"><Address>0x28</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
  <Boolean Name="Enabled"><pValue>EnabledReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="EnabledReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Command Name="Start"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StartReg"><Address>0x34</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
  <Command Name="Stop"><pValue>StopReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StopReg"><Address>0x38</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
  <Register Name="Raw"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
  <Integer Name="Binning">
    <pValue>BinningReg</pValue><Min>1</Min><Max>4</Max>
    <ValidValueSet>1;2;4;8</ValidValueSet>
  </Integer>
  <IntReg Name="BinningReg"><Address>0x44</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Temperature">
    <pValue>TemperatureReg</pValue>
  </Integer>
  <IntReg Name="TemperatureReg">
    <pInvalidator>SensorA</pInvalidator><pInvalidator>SensorB</pInvalidator>
    <Address>0x48</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable>
  </IntReg>
  <IntReg Name="SensorA"><Address>0x4C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>500</PollingTime></IntReg>
  <IntReg Name="SensorB"><Address>0x50</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>200</PollingTime></IntReg>
  <Integer Name="Absent"><pIsImplemented>Never</pIsImplemented><Value>5</Value></Integer>
  <Integer Name="Selector"><pSelected>Selected</pSelected><pValue>SelectorReg</pValue><Min>0</Min><Max>3</Max></Integer>
  <IntReg Name="SelectorReg"><Address>0x54</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="Selected"><pIndex Offset="4">SelectorReg</pIndex><Address>0x58</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="ChunkCounter"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPort</pPort><Endianess>BigEndian</Endianess><Cachable>NoCache</Cachable></IntReg>
  <IntReg Name="ChunkStamp"><Address>0</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>StampPort</pPort><Cachable>NoCache</Cachable></IntReg>
  <IntReg Name="EventFrameStart"><Address>6</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>EventPort</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="EventStamp"><Address>4</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>EventPort</pPort><Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>
)";

} // namespace lrx::nodes::test
