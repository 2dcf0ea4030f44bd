#include "ModuleDescriptions.h"

namespace gige {

namespace {

const char* const kSystemXml = R"XML(
<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="LorixGigETL" VendorName="Norvane" ToolTip="LorixGigETL System Features" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="1" SubMinorVersion="1" ProductGuid="7d3f2c1a-5b64-4e8a-9c21-0a6b3e4f5d01" VersionGuid="2b9e6d4c-1f37-4a58-b0c2-8e5d7a6f9c12" xmlns="http://www.genicam.org/GenApi/Version_1_1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">
  <Category Name="Root">
    <DisplayName>TL System Root</DisplayName>
    <pFeature>SystemInformation</pFeature>
    <pFeature>InterfaceEnumeration</pFeature>
    <pFeature>CameraAddressForcing</pFeature>
    <pFeature>ActionControl</pFeature>
  </Category>
  <Category Name="SystemInformation">
    <pFeature>TLID</pFeature>
    <pFeature>TLVendorName</pFeature>
    <pFeature>TLModelName</pFeature>
    <pFeature>TLVersion</pFeature>
    <pFeature>TLDisplayName</pFeature>
    <pFeature>TLPath</pFeature>
    <pFeature>TLType</pFeature>
    <pFeature>GenTLVersionMajor</pFeature>
    <pFeature>GenTLVersionMinor</pFeature>
    <pFeature>GevVersionMajor</pFeature>
    <pFeature>GevVersionMinor</pFeature>
  </Category>
  <Category Name="InterfaceEnumeration">
    <DisplayName>Interface Enumerationn</DisplayName>
    <pFeature>InterfaceUpdateList</pFeature>
    <pFeature>InterfaceCount</pFeature>
    <pFeature>InterfaceSelector</pFeature>
    <pFeature>InterfaceID</pFeature>
    <pFeature>GevInterfaceMACAddress</pFeature>
    <pFeature>GevInterfaceDefaultIPAddress</pFeature>
    <pFeature>GevInterfaceDefaultSubnetMask</pFeature>
  </Category>
  <Category Name="CameraAddressForcing" NameSpace="Custom">
    <pFeature>GevDeviceForceMACAddress</pFeature>
    <pFeature>GevDeviceForceIPAddress</pFeature>
    <pFeature>GevDeviceForceSubnetMask</pFeature>
    <pFeature>GevDeviceForceGateway</pFeature>
    <pFeature>GevDeviceForceIP</pFeature>
  </Category>
  <Category Name="ActionControl">
    <DisplayName>Action Control</DisplayName>
    <Visibility>Beginner</Visibility>
    <ImposedAccessMode>RO</ImposedAccessMode>
    <pFeature>ActionCommand</pFeature>
    <pFeature>ActionDeviceKey</pFeature>
    <pFeature>ActionGroupKey</pFeature>
    <pFeature>ActionGroupMask</pFeature>
    <pFeature>ActionScheduledTimeEnable</pFeature>
    <pFeature>ActionScheduledTime</pFeature>
    <pFeature>GevActionDestinationIPAddress</pFeature>
  </Category>
  <StringReg Name="TLID">
    <Address>0x80</Address>
    <Length>256</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
  </StringReg>
  <StringReg Name="TLVendorName">
    <Address>0x0</Address>
    <Length>64</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
  </StringReg>
  <StringReg Name="TLModelName">
    <Address>0x40</Address>
    <Length>64</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
  </StringReg>
  <StringReg Name="TLVersion">
    <Address>0x280</Address>
    <Length>16</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
  </StringReg>
  <StringReg Name="TLDisplayName">
    <Address>0x180</Address>
    <Length>256</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
  </StringReg>
  <StringReg Name="TLPath">
    <Address>0x290</Address>
    <Length>1024</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
  </StringReg>
  <Enumeration Name="TLType">
    <EnumEntry Name="GigEVision">
      <Value>2</Value>
    </EnumEntry>
    <Value>2</Value>
  </Enumeration>
  <IntReg Name="GenTLVersionMajor">
    <Visibility>Expert</Visibility>
    <Address>0x690</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="GenTLVersionMinor">
    <Visibility>Expert</Visibility>
    <Address>0x694</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GevVersionMajor">
    <Value>1</Value>
  </Integer>
  <Integer Name="GevVersionMinor">
    <Value>2</Value>
  </Integer>
  <Command Name="InterfaceUpdateList">
    <pValue>RegInterfaceUpdateList</pValue>
    <CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="RegInterfaceUpdateList">
    <Address>0xF0000000</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="InterfaceCount" NameSpace="Custom">
    <Visibility>Beginner</Visibility>
    <pValue>RegInterfaceCount</pValue>
  </Integer>
  <IntReg Name="RegInterfaceCount">
    <pInvalidator>RegInterfaceUpdateList</pInvalidator>
    <Address>0xF0000004</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="InterfaceSelector">
    <pValue>RegInterfaceSelector</pValue>
    <Min>0</Min>
    <pMax>InterfaceSelectorMax</pMax>
  </Integer>
  <IntReg Name="RegInterfaceSelector">
    <pInvalidator>RegInterfaceUpdateList</pInvalidator>
    <Address>0xF0000008</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntSwissKnife Name="InterfaceSelectorMax">
    <pVariable Name="INTERFACECOUNT">InterfaceCount</pVariable>
    <Formula>INTERFACECOUNT - 1</Formula>
  </IntSwissKnife>
  <IntSwissKnife Name="InterfaceAvailable">
    <pVariable Name="COUNT">RegInterfaceCount</pVariable>
    <Formula>COUNT &gt; 0</Formula>
  </IntSwissKnife>
  <StringReg Name="InterfaceID">
    <pIsAvailable>InterfaceAvailable</pIsAvailable>
    <pInvalidator>RegInterfaceSelector</pInvalidator>
    <Address>0xF000000C</Address>
    <Length>256</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
  </StringReg>
  <Integer Name="GevInterfaceMACAddress">
    <Visibility>Expert</Visibility>
    <pIsAvailable>InterfaceAvailable</pIsAvailable>
    <pValue>RegInterfaceMACAddress</pValue>
    <Representation>MACAddress</Representation>
  </Integer>
  <IntReg Name="RegInterfaceMACAddress">
    <pIsAvailable>InterfaceAvailable</pIsAvailable>
    <pInvalidator>RegInterfaceSelector</pInvalidator>
    <Address>0xF000010C</Address>
    <Length>8</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevInterfaceDefaultIPAddress">
    <Visibility>Expert</Visibility>
    <pIsAvailable>InterfaceAvailable</pIsAvailable>
    <pValue>RegInterfaceDefaultIPAddress</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegInterfaceDefaultIPAddress">
    <pIsAvailable>InterfaceAvailable</pIsAvailable>
    <pInvalidator>RegInterfaceSelector</pInvalidator>
    <Address>0xF0000114</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevInterfaceDefaultSubnetMask">
    <Visibility>Expert</Visibility>
    <pIsAvailable>InterfaceAvailable</pIsAvailable>
    <pValue>RegInterfaceDefaultSubnetMask</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegInterfaceDefaultSubnetMask">
    <pIsAvailable>InterfaceAvailable</pIsAvailable>
    <pInvalidator>RegInterfaceSelector</pInvalidator>
    <Address>0xF0000118</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceForceMACAddress" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <pValue>RegDeviceForceMACAddress</pValue>
    <Representation>MACAddress</Representation>
  </Integer>
  <IntReg Name="RegDeviceForceMACAddress">
    <Address>0xF0000158</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceForceIPAddress" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <pValue>RegDeviceForceIPAddress</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegDeviceForceIPAddress">
    <Address>0xF0000160</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceForceSubnetMask" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <pValue>RegDeviceForceSubnetMask</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegDeviceForceSubnetMask">
    <Address>0xF0000164</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceForceGateway" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <pValue>RegDeviceForceGateway</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegDeviceForceGateway">
    <Address>0xF0000168</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="GevDeviceForceIP" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <pValue>RegDeviceForceIP</pValue>
    <CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="RegDeviceForceIP">
    <Address>0xF0000154</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="RegCameraForceAddressMAC">
    <Address>0xF000011C</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="ActionCommand" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionCommand</pValue>
    <CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="RegActionCommand">
    <Address>0xF0000134</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="ActionDeviceKey" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionDeviceKey</pValue>
  </Integer>
  <IntReg Name="RegActionDeviceKey">
    <Address>0xF0000138</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="ActionGroupKey" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionGroupKey</pValue>
  </Integer>
  <IntReg Name="RegActionGroupKey">
    <Address>0xF000013C</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="ActionGroupMask" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionGroupMask</pValue>
  </Integer>
  <IntReg Name="RegActionGroupMask">
    <Address>0xF0000140</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="ActionScheduledTimeEnable" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionScheduledTimeEnable</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="RegActionScheduledTimeEnable">
    <Address>0xF0000144</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="ActionScheduledTime" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionScheduledTime</pValue>
  </Integer>
  <IntReg Name="RegActionScheduledTime">
    <Address>0xF0000148</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GevActionDestinationIPAddress" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegGevActionDestinationIPAddress</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegGevActionDestinationIPAddress">
    <Address>0xF0000150</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Port Name="TLPort" NameSpace="Standard">
    <Visibility>Invisible</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
  </Port>
</RegisterDescription>
)XML";

const char* const kInterfaceXml = R"XML(
<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="LorixGigETL" VendorName="Norvane" ToolTip="LorixGigETL Interface Features" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="1" SubMinorVersion="1" ProductGuid="4c8a1e2f-6d35-4b79-a0e1-3f2b5c7d9e24" VersionGuid="9e1d3b5a-7c26-4f84-b1a3-6d8e2c4f0a35" xmlns="http://www.genicam.org/GenApi/Version_1_1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">
  <Category Name="Root">
    <DisplayName>Interface Root</DisplayName>
    <pFeature>InterfaceInformation</pFeature>
    <pFeature>DeviceEnumeration</pFeature>
    <pFeature>Settings</pFeature>
    <pFeature>ActionControl</pFeature>
  </Category>
  <Category Name="InterfaceInformation">
    <pFeature>InterfaceID</pFeature>
    <pFeature>InterfaceDisplayName</pFeature>
    <pFeature>InterfaceType</pFeature>
  </Category>
  <Category Name="DeviceEnumeration">
    <pFeature>DeviceUpdateList</pFeature>
    <pFeature>DeviceUpdateTimeout</pFeature>
    <pFeature>DeviceCount</pFeature>
    <pFeature>DeviceSelector</pFeature>
    <pFeature>DeviceID</pFeature>
    <pFeature>DeviceVendorName</pFeature>
    <pFeature>DeviceModelName</pFeature>
    <pFeature>DeviceType</pFeature>
    <pFeature>DeviceDisplayName</pFeature>
    <pFeature>DeviceAccessStatus</pFeature>
    <pFeature>DeviceDiscoveryDelay</pFeature>
    <pFeature>DeviceReachableDelay</pFeature>
    <pFeature>DeviceFirstReachable</pFeature>
    <pFeature>DeviceFirstDiscovered</pFeature>
    <pFeature>Gev</pFeature>
  </Category>
  <Category Name="Settings" NameSpace="Custom">
    <pFeature>InterfaceBeatRate</pFeature>
    <pFeature>InterfaceHailPace</pFeature>
    <pFeature>InterfacePingPace</pFeature>
    <pFeature>DiscoveryMode</pFeature>
    <pFeature>DiscoveryBroadcastMode</pFeature>
  </Category>
  <Category Name="ActionControl">
    <DisplayName>Action Control</DisplayName>
    <Visibility>Beginner</Visibility>
    <ImposedAccessMode>RO</ImposedAccessMode>
    <pFeature>ActionCommand</pFeature>
    <pFeature>ActionDeviceKey</pFeature>
    <pFeature>ActionGroupKey</pFeature>
    <pFeature>ActionGroupMask</pFeature>
    <pFeature>ActionScheduledTimeEnable</pFeature>
    <pFeature>ActionScheduledTime</pFeature>
    <pFeature>GevActionDestinationIPAddress</pFeature>
  </Category>
  <Category Name="Gev" NameSpace="Custom">
    <pFeature>GevInterfaceMACAddress</pFeature>
    <pFeature>GevInterfaceSubnetIPAddress</pFeature>
    <pFeature>GevInterfaceSubnetMask</pFeature>
    <pFeature>GevDeviceMACAddress</pFeature>
    <pFeature>GevDeviceIPAddress</pFeature>
    <pFeature>GevDeviceSubnetMask</pFeature>
    <pFeature>GevDeviceForceIPAddress</pFeature>
    <pFeature>GevDeviceForceSubnetMask</pFeature>
    <pFeature>GevDeviceForceGateway</pFeature>
    <pFeature>GevDeviceForceIP</pFeature>
  </Category>
  <StringReg Name="InterfaceID">
    <Address>0x0</Address>
    <Length>256</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
  </StringReg>
  <StringReg Name="InterfaceDisplayName">
    <Address>0x100</Address>
    <Length>256</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
  </StringReg>
  <Enumeration Name="InterfaceType">
    <EnumEntry Name="GEV">
      <Value>2</Value>
    </EnumEntry>
    <Value>2</Value>
  </Enumeration>
  <Command Name="DeviceUpdateList">
    <pValue>RegDeviceUpdateList</pValue>
    <CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="RegDeviceUpdateList">
    <Address>0xF0000000</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="DeviceUpdateTimeout">
    <pValue>RegDeviceUpdateTimeout</pValue>
    <Min>1</Min>
    <Max>5000</Max>
  </Integer>
  <IntReg Name="RegDeviceUpdateTimeout">
    <pInvalidator>RegDiscoveryMode</pInvalidator>
    <Address>0xF00002FC</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="DeviceCount" NameSpace="Custom">
    <pValue>RegDeviceCount</pValue>
  </Integer>
  <IntReg Name="RegDeviceCount">
    <pInvalidator>RegDeviceUpdateList</pInvalidator>
    <Address>0xF0000004</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntSwissKnife Name="MaxDeviceIndex">
    <pVariable Name="DEVICECOUNT">DeviceCount</pVariable>
    <Formula>DEVICECOUNT - 1</Formula>
  </IntSwissKnife>
  <IntSwissKnife Name="DeviceIndexAvailable">
    <pVariable Name="DEVICECOUNT">DeviceCount</pVariable>
    <Formula>(DEVICECOUNT &lt; 1) ? 0 : 1</Formula>
  </IntSwissKnife>
  <Integer Name="DeviceSelector">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceSelector</pValue>
    <Min>0</Min>
    <pMax>MaxDeviceIndex</pMax>
  </Integer>
  <IntReg Name="RegDeviceSelector">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceUpdateList</pInvalidator>
    <Address>0xF0000008</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <StringReg Name="DeviceID">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF000000C</Address>
    <Length>256</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
  </StringReg>
  <StringReg Name="DeviceDisplayName" NameSpace="Custom">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF000010C</Address>
    <Length>256</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
  </StringReg>
  <StringReg Name="DeviceVendorName">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF000020C</Address>
    <Length>64</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
  </StringReg>
  <StringReg Name="DeviceModelName">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF000024C</Address>
    <Length>64</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
  </StringReg>
  <Enumeration Name="DeviceType" NameSpace="Custom">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <EnumEntry Name="GEV">
      <Value>2</Value>
    </EnumEntry>
    <Value>2</Value>
  </Enumeration>
  <Enumeration Name="DeviceAccessStatus">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <EnumEntry Name="Unknown">
      <Value>0</Value>
    </EnumEntry>
    <EnumEntry Name="ReadWrite">
      <Value>1</Value>
    </EnumEntry>
    <EnumEntry Name="ReadOnly">
      <Value>2</Value>
    </EnumEntry>
    <EnumEntry Name="NoAccess">
      <Value>3</Value>
    </EnumEntry>
    <pValue>RegDeviceAccessStatus</pValue>
  </Enumeration>
  <IntReg Name="RegDeviceAccessStatus">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <pInvalidator>RegDeviceUpdateList</pInvalidator>
    <Address>0xF000028C</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Float Name="DeviceDiscoveryDelay">
    <pIsImplemented>RegExtendedDiscoveryFeatures</pIsImplemented>
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceDiscoveryDelay</pValue>
    <Min>0</Min>
  </Float>
  <FloatReg Name="RegDeviceDiscoveryDelay">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF0000300</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>2000</PollingTime>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Float Name="DeviceReachableDelay">
    <pIsImplemented>RegExtendedDiscoveryFeatures</pIsImplemented>
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceReachableDelay</pValue>
    <Min>0</Min>
  </Float>
  <FloatReg Name="RegDeviceReachableDelay">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF0000304</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Float Name="DeviceFirstReachable">
    <pIsImplemented>RegExtendedDiscoveryFeatures</pIsImplemented>
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceFirstReachable</pValue>
    <Min>0</Min>
  </Float>
  <FloatReg Name="RegDeviceFirstReachable">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF0000308</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Float Name="DeviceFirstDiscovered">
    <pIsImplemented>RegExtendedDiscoveryFeatures</pIsImplemented>
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceFirstDiscovered</pValue>
    <Min>0</Min>
  </Float>
  <FloatReg Name="RegDeviceFirstDiscovered">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF000030C</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <IntReg Name="RegExtendedDiscoveryFeatures">
    <Address>0xF0000310</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GevInterfaceMACAddress">
    <Visibility>Expert</Visibility>
    <pValue>RegInterfaceMACAddress</pValue>
    <Representation>MACAddress</Representation>
  </Integer>
  <IntReg Name="RegInterfaceMACAddress">
    <Address>0xF00002A0</Address>
    <Length>8</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevInterfaceSubnetIPAddress">
    <Visibility>Expert</Visibility>
    <pValue>RegInterfaceSubnetIPAddress</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegInterfaceSubnetIPAddress">
    <Address>0xF00002A8</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevInterfaceSubnetMask">
    <Visibility>Expert</Visibility>
    <pValue>RegInterfaceSubnetMask</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegInterfaceSubnetMask">
    <Address>0xF00002AC</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceMACAddress">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceMACAddress</pValue>
    <Representation>MACAddress</Representation>
  </Integer>
  <IntReg Name="RegDeviceMACAddress">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF00002B0</Address>
    <Length>8</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceIPAddress">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceIPAddress</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegDeviceIPAddress">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF00002B8</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceSubnetMask">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceSubnetMask</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegDeviceSubnetMask">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF00002BC</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceForceIPAddress">
    <Visibility>Expert</Visibility>
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceForceIPAddress</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegDeviceForceIPAddress">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF00002F0</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceForceSubnetMask">
    <Visibility>Expert</Visibility>
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceForceSubnetMask</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegDeviceForceSubnetMask">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF00002F4</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevDeviceForceGateway">
    <Visibility>Expert</Visibility>
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceForceGateway</pValue>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegDeviceForceGateway">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF00002F8</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="GevDeviceForceIP">
    <Visibility>Expert</Visibility>
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pValue>RegDeviceForceIP</pValue>
    <CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="RegDeviceForceIP">
    <pIsAvailable>DeviceIndexAvailable</pIsAvailable>
    <pInvalidator>RegDeviceSelector</pInvalidator>
    <Address>0xF00002EC</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="InterfaceBeatRate" NameSpace="Custom">
    <Visibility>Expert</Visibility>
    <pValue>RegInterfaceBeatRate</pValue>
    <Min>10</Min>
    <Max>10000</Max>
  </Integer>
  <IntReg Name="RegInterfaceBeatRate">
    <Address>0xF0000290</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="InterfacePingPace">
    <Visibility>Expert</Visibility>
    <pValue>RegInterfacePingPace</pValue>
    <Min>1</Min>
    <Max>10</Max>
  </Integer>
  <IntReg Name="RegInterfacePingPace">
    <Address>0xF0000294</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="InterfaceHailPace">
    <Visibility>Expert</Visibility>
    <pValue>RegInterfaceHailPace</pValue>
    <Min>1</Min>
    <Max>10</Max>
  </Integer>
  <IntReg Name="RegInterfaceHailPace">
    <Address>0xF0000298</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Enumeration Name="DiscoveryMode">
    <DisplayName>Devices Discovery Mode</DisplayName>
    <EnumEntry Name="Off">
      <Value>0</Value>
    </EnumEntry>
    <EnumEntry Name="Auto">
      <Value>1</Value>
    </EnumEntry>
    <EnumEntry Name="Once">
      <Value>2</Value>
    </EnumEntry>
    <pValue>RegDiscoveryMode</pValue>
  </Enumeration>
  <IntReg Name="RegDiscoveryMode">
    <Address>0xF000029C</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Enumeration Name="DiscoveryBroadcastMode">
    <DisplayName>Devices Discovery Broadcast Mode</DisplayName>
    <EnumEntry Name="Local">
      <Value>0</Value>
    </EnumEntry>
    <EnumEntry Name="Subnet">
      <Value>1</Value>
    </EnumEntry>
    <pValue>RegDiscoveryBroadcastMode</pValue>
  </Enumeration>
  <IntReg Name="RegDiscoveryBroadcastMode">
    <Address>0xF00002C0</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="DiscoveryDuration">
    <Visibility>Invisible</Visibility>
    <pValue>RegDiscDuration</pValue>
  </Integer>
  <IntReg Name="RegDiscDuration">
    <Address>0xF00002C4</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Command Name="ActionCommand">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionCommand</pValue>
    <CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="RegActionCommand">
    <Address>0xF00002CC</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="ActionDeviceKey">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionDeviceKey</pValue>
  </Integer>
  <IntReg Name="RegActionDeviceKey">
    <Address>0xF00002D0</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="ActionGroupKey">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionGroupKey</pValue>
  </Integer>
  <IntReg Name="RegActionGroupKey">
    <Address>0xF00002D4</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="ActionGroupMask">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionGroupMask</pValue>
  </Integer>
  <IntReg Name="RegActionGroupMask">
    <Address>0xF00002D8</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="ActionScheduledTimeEnable">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionScheduledTimeEnable</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="RegActionScheduledTimeEnable">
    <Address>0xF00002DC</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="ActionScheduledTime">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegActionScheduledTime</pValue>
  </Integer>
  <IntReg Name="RegActionScheduledTime">
    <Address>0xF00002E0</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GevActionDestinationIPAddress">
    <Visibility>Expert</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <pValue>RegGevActionDestinationIPAddress</pValue>
  </Integer>
  <IntReg Name="RegGevActionDestinationIPAddress">
    <Address>0xF00002E8</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>InterfacePort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Port Name="InterfacePort" NameSpace="Standard">
    <Visibility>Invisible</Visibility>
    <ImposedAccessMode>RW</ImposedAccessMode>
  </Port>
</RegisterDescription>
)XML";

// The raw texts start after the opening line break and end with one.
std::string Text(const char* raw, bool crlf)
{
    std::string text(raw + 1);
    if (!crlf)
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

const std::string& SystemDescription()
{
    static const std::string text = Text(kSystemXml, true);
    return text;
}

const std::string& InterfaceDescription()
{
    static const std::string text = Text(kInterfaceXml, false);
    return text;
}

} // namespace gige
