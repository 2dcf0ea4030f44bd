#include "StreamDescription.h"

#include <cstring>

namespace gige {

namespace {

const char kDocument[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="LorixGigETL" VendorName="Norvane" ToolTip="LorixGigETL Stream Features" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="9" SubMinorVersion="0" ProductGuid="8A1E2D37-5C0B-4E61-9F2A-3B7D4C6E1A90" VersionGuid="4F0C9B12-7D3E-4A85-B6C1-2E9F8D0A5B73" xmlns="http://www.genicam.org/GenApi/Version_1_1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">
  <Category Name="Root">
    <pFeature>StreamInformation</pFeature>
    <pFeature>BufferHandlingControl</pFeature>
    <pFeature>Stream</pFeature>
  </Category>
  <Category Name="StreamInformation">
    <pFeature>StreamID</pFeature>
    <pFeature>StreamType</pFeature>
  </Category>
  <Category Name="BufferHandlingControl">
    <pFeature>StreamAnnouncedBufferCount</pFeature>
    <pFeature>StreamAcquisitionModeSelector</pFeature>
    <pFeature>StreamBufferHandlingMode</pFeature>
    <pFeature>StreamAnnounceBufferMinimum</pFeature>
  </Category>
  <Category Name="Stream">
    <pFeature>Multicast</pFeature>
    <pFeature>Info</pFeature>
    <pFeature>Settings</pFeature>
    <pFeature>Statistics</pFeature>
  </Category>
  <Category Name="Multicast">
    <pFeature>MulticastEnable</pFeature>
    <pFeature>MulticastIPAddress</pFeature>
  </Category>
  <Category Name="Info">
    <pFeature>GVSPFilterVersion</pFeature>
    <pFeature>GVSPFilterCompatibility</pFeature>
  </Category>
  <Category Name="Settings">
    <pFeature>GVSPTimeout</pFeature>
    <pFeature>GVSPDriver</pFeature>
    <pFeature>GVSPHostReceiveBufferSize</pFeature>
    <pFeature>GVSPBurstSize</pFeature>
    <pFeature>GVSPMaxLookBack</pFeature>
    <pFeature>GVSPMaxRequests</pFeature>
    <pFeature>GVSPMissingSize</pFeature>
    <pFeature>GVSPTiltingSize</pFeature>
    <pFeature>GVSPMaxWaitSize</pFeature>
    <pFeature>GVSPPacketSize</pFeature>
    <pFeature>GVSPAdjustPacketSize</pFeature>
    <pFeature>GVSPPacketSizeMin</pFeature>
    <pFeature>GVSPPacketSizeMax</pFeature>
  </Category>
  <Category Name="Statistics">
    <pFeature>StatFrameDelivered</pFeature>
    <pFeature>StatFrameDropped</pFeature>
    <pFeature>StatFrameUnderrun</pFeature>
    <pFeature>StatFrameShoved</pFeature>
    <pFeature>StatFrameRescued</pFeature>
    <pFeature>StatPacketReceived</pFeature>
    <pFeature>StatPacketMissed</pFeature>
    <pFeature>StatPacketErrors</pFeature>
    <pFeature>StatPacketRequested</pFeature>
    <pFeature>StatPacketResent</pFeature>
    <pFeature>StatFrameRate</pFeature>
    <pFeature>StatLocalRate</pFeature>
    <pFeature>StatTimeElapsed</pFeature>
    <pFeature>StatPacketUnavailable</pFeature>
    <pFeature>StatNonePendingBufferLists</pFeature>
    <pFeature>StatNoneContiguousBuffers</pFeature>
  </Category>
  <StringReg Name="StreamID">
    <Visibility>Beginner</Visibility>
    <Address>0x38</Address>
    <Length>256</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
  </StringReg>
  <Enumeration Name="StreamType">
    <Visibility>Beginner</Visibility>
    <ImposedAccessMode>RO</ImposedAccessMode>
    <EnumEntry Name="GEV">
      <Value>2</Value>
    </EnumEntry>
    <Value>2</Value>
  </Enumeration>
  <Integer Name="StreamAnnouncedBufferCount">
    <Visibility>Beginner</Visibility>
    <pValue>RegStreamAnnouncedBufferCount</pValue>
  </Integer>
  <IntReg Name="RegStreamAnnouncedBufferCount">
    <Address>0xF0000000</Address>
    <Length>8</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Enumeration Name="StreamAcquisitionModeSelector">
    <Visibility>Invisible</Visibility>
    <ImposedAccessMode>RO</ImposedAccessMode>
    <EnumEntry Name="Default">
      <Value>0</Value>
    </EnumEntry>
    <pValue>RegStreamAcquisitionModeSelector</pValue>
  </Enumeration>
  <Enumeration Name="StreamBufferHandlingMode">
    <Visibility>Beginner</Visibility>
    <EnumEntry Name="Default">
      <Value>0</Value>
    </EnumEntry>
    <pValue>RegStreamAcquisitionModeSelector</pValue>
  </Enumeration>
  <IntReg Name="RegStreamAcquisitionModeSelector">
    <Address>0xF0000008</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StreamAnnounceBufferMinimum">
    <Visibility>Beginner</Visibility>
    <ImposedAccessMode>RO</ImposedAccessMode>
    <pValue>RegStreamAnnounceBufferMinimum</pValue>
  </Integer>
  <IntReg Name="RegStreamAnnounceBufferMinimum">
    <Address>0xF000000C</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="MulticastEnable">
    <Visibility>Expert</Visibility>
    <pIsLocked>DeviceReadOnlyOrStreaming</pIsLocked>
    <pValue>RegMulticastEnable</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="RegMulticastEnable">
    <Address>0xF0000070</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <pInvalidator>RegDeviceIsStreaming</pInvalidator>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="MulticastIPAddress">
    <Visibility>Expert</Visibility>
    <pIsLocked>DeviceReadOnlyOrStreaming</pIsLocked>
    <pValue>RegMulticastIPAddress</pValue>
    <Min>3758096384</Min>
    <Max>4026531839</Max>
    <Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="RegMulticastIPAddress">
    <Address>0xF0000074</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <StringReg Name="GVSPFilterVersion">
    <Visibility>Expert</Visibility>
    <Address>0xF0000088</Address>
    <Length>16</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
  </StringReg>
  <Enumeration Name="GVSPFilterCompatibility">
    <Visibility>Expert</Visibility>
    <EnumEntry Name="NotFound">
      <Value>0</Value>
    </EnumEntry>
    <EnumEntry Name="Matching">
      <Value>1</Value>
    </EnumEntry>
    <EnumEntry Name="TLOutdated">
      <Value>2</Value>
    </EnumEntry>
    <EnumEntry Name="DriverOutdated">
      <Value>3</Value>
    </EnumEntry>
    <EnumEntry Name="Incompatible">
      <Value>4</Value>
    </EnumEntry>
    <EnumEntry Name="Disabled">
      <Value>5</Value>
    </EnumEntry>
    <pValue>RegGVSPFilterCompatibility</pValue>
  </Enumeration>
  <IntReg Name="RegGVSPFilterCompatibility">
    <Address>0xF00000B4</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPTimeout">
    <ToolTip>Milliseconds without data before missing packets are asked for and the frame is given up</ToolTip>
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPTimeout</pValue>
    <Min>0</Min>
    <Max>5000</Max>
  </Integer>
  <IntReg Name="RegGVSPTimeout">
    <Address>0xF0000010</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Enumeration Name="GVSPDriver">
    <Visibility>Expert</Visibility>
    <pIsLocked>DeviceIsStreaming</pIsLocked>
    <ImposedAccessMode>RW</ImposedAccessMode>
    <EnumEntry Name="Socket">
      <Value>0</Value>
    </EnumEntry>
    <EnumEntry Name="Filter">
      <pIsAvailable>RegGVSPFilterAvailable</pIsAvailable>
      <Value>1</Value>
    </EnumEntry>
    <pValue>RegGVSPDriver</pValue>
  </Enumeration>
  <IntReg Name="RegGVSPDriver">
    <Address>0xF0000084</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="RegGVSPFilterAvailable">
    <Address>0xF0000080</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPHostReceiveBufferSize">
    <Visibility>Expert</Visibility>
    <pIsAvailable>GVSPSocketSelected</pIsAvailable>
    <pValue>RegGVSPHostReceiveBufferSize</pValue>
    <Min>65536</Min>
    <Max>4294967295</Max>
  </Integer>
  <IntReg Name="RegGVSPHostReceiveBufferSize">
    <Address>0xF00000A4</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPBurstSize">
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPBurstSize</pValue>
    <Min>1</Min>
    <Max>256</Max>
  </Integer>
  <IntReg Name="RegGVSPBurstSize">
    <Address>0xF0000014</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPMaxLookBack">
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPMaxLookBack</pValue>
    <Min>0</Min>
    <Max>1024</Max>
  </Integer>
  <IntReg Name="RegGVSPMaxLookBack">
    <Address>0xF0000018</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPMaxRequests">
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPMaxRequests</pValue>
    <Min>0</Min>
    <Max>512</Max>
  </Integer>
  <IntReg Name="RegGVSPMaxRequests">
    <Address>0xF000001C</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPMissingSize">
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPMissingSize</pValue>
    <Min>0</Min>
    <Max>1024</Max>
  </Integer>
  <IntReg Name="RegGVSPMissingSize">
    <Address>0xF0000020</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPTiltingSize">
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPTiltingSize</pValue>
    <Min>0</Min>
    <Max>1024</Max>
  </Integer>
  <IntReg Name="RegGVSPTiltingSize">
    <Address>0xF0000024</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPMaxWaitSize">
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPMaxWaitSize</pValue>
    <Min>8</Min>
    <Max>1024</Max>
  </Integer>
  <IntReg Name="RegGVSPMaxWaitSize">
    <Address>0xF0000028</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPPacketSize">
    <Visibility>Expert</Visibility>
    <pIsLocked>DeviceReadOnlyOrStreaming</pIsLocked>
    <pValue>RegGVSPPacketSize</pValue>
    <pMin>GVSPPacketSizeMin</pMin>
    <pMax>GVSPPacketSizeMax</pMax>
  </Integer>
  <IntReg Name="RegGVSPPacketSize">
    <Address>0xF0000064</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <pInvalidator>RegGVSPAdjustPacketSize</pInvalidator>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Command Name="GVSPAdjustPacketSize">
    <Visibility>Expert</Visibility>
    <pIsLocked>DeviceReadOnlyOrStreaming</pIsLocked>
    <pValue>RegGVSPAdjustPacketSize</pValue>
    <CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="RegGVSPAdjustPacketSize">
    <Address>0xF0000068</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPPacketSizeMin">
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPPacketSizeMin</pValue>
  </Integer>
  <IntReg Name="RegGVSPPacketSizeMin">
    <Address>0xF0000098</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GVSPPacketSizeMax">
    <Visibility>Expert</Visibility>
    <pValue>RegGVSPPacketSizeMax</pValue>
  </Integer>
  <IntReg Name="RegGVSPPacketSizeMax">
    <Address>0xF000009C</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="DeviceReadOnly">
    <Visibility>Invisible</Visibility>
    <pValue>RegDeviceReadOnly</pValue>
  </Integer>
  <IntReg Name="RegDeviceReadOnly">
    <Address>0xF000006C</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="DeviceIsStreaming">
    <Visibility>Invisible</Visibility>
    <pValue>RegDeviceIsStreaming</pValue>
  </Integer>
  <IntReg Name="RegDeviceIsStreaming">
    <Address>0xF0000078</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntSwissKnife Name="DeviceReadOnlyOrStreaming">
    <Visibility>Invisible</Visibility>
    <pVariable Name="DRO">DeviceReadOnly</pVariable>
    <pVariable Name="TPL">DeviceIsStreaming</pVariable>
    <Formula>DRO ? 1 : TPL</Formula>
  </IntSwissKnife>
  <IntSwissKnife Name="GVSPSocketSelected">
    <Visibility>Invisible</Visibility>
    <pVariable Name="FILTER_SELECTED">RegGVSPDriver</pVariable>
    <Formula>FILTER_SELECTED = 0</Formula>
  </IntSwissKnife>
  <IntSwissKnife Name="GVSPFilterSelected">
    <Visibility>Invisible</Visibility>
    <pVariable Name="FILTER_SELECTED">RegGVSPDriver</pVariable>
    <Formula>FILTER_SELECTED = 1</Formula>
  </IntSwissKnife>
  <Integer Name="StatFrameDelivered">
    <Visibility>Beginner</Visibility>
    <pValue>RegStatFrameDelivered</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatFrameDelivered">
    <Address>0x0</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatFrameDropped">
    <Visibility>Beginner</Visibility>
    <pValue>RegStatFrameDropped</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatFrameDropped">
    <Address>0x4</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatFrameUnderrun">
    <Visibility>Expert</Visibility>
    <pValue>RegStatFrameUnderrun</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatFrameUnderrun">
    <Address>0x8</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatFrameShoved">
    <Visibility>Expert</Visibility>
    <pValue>RegStatFrameShoved</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatFrameShoved">
    <Address>0xC</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatFrameRescued">
    <Visibility>Expert</Visibility>
    <pValue>RegStatFrameRescued</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatFrameRescued">
    <Address>0x10</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatPacketReceived">
    <Visibility>Beginner</Visibility>
    <pValue>RegStatPacketReceived</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatPacketReceived">
    <Address>0x14</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatPacketMissed">
    <Visibility>Beginner</Visibility>
    <pValue>RegStatPacketMissed</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatPacketMissed">
    <Address>0x18</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatPacketErrors">
    <Visibility>Expert</Visibility>
    <pValue>RegStatPacketErrors</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatPacketErrors">
    <Address>0x1C</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatPacketRequested">
    <Visibility>Beginner</Visibility>
    <pValue>RegStatPacketRequested</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatPacketRequested">
    <Address>0x20</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatPacketResent">
    <Visibility>Beginner</Visibility>
    <pValue>RegStatPacketResent</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatPacketResent">
    <Address>0x24</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Float Name="StatFrameRate">
    <Visibility>Beginner</Visibility>
    <pValue>RegStatFrameRate</pValue>
    <Min>0.0</Min>
  </Float>
  <FloatReg Name="RegStatFrameRate">
    <Address>0x28</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Float Name="StatLocalRate">
    <Visibility>Expert</Visibility>
    <pValue>RegStatLocalRate</pValue>
    <Min>0.0</Min>
  </Float>
  <FloatReg Name="RegStatLocalRate">
    <Address>0x2C</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Float Name="StatTimeElapsed">
    <Visibility>Expert</Visibility>
    <pValue>RegStatTimeElapsed</pValue>
    <Min>0.0</Min>
  </Float>
  <FloatReg Name="RegStatTimeElapsed">
    <Address>0x30</Address>
    <Length>8</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Integer Name="StatPacketUnavailable">
    <Visibility>Expert</Visibility>
    <pValue>RegStatPacketUnavailable</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatPacketUnavailable">
    <Address>0xA0</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatNonePendingBufferLists">
    <Visibility>Expert</Visibility>
    <pIsImplemented>RegExtendedStats</pIsImplemented>
    <pIsAvailable>GVSPFilterSelected</pIsAvailable>
    <pValue>RegStatNonePendingBufferLists</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatNonePendingBufferLists">
    <Address>0xA8</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="StatNoneContiguousBuffers">
    <Visibility>Expert</Visibility>
    <pIsImplemented>RegExtendedStats</pIsImplemented>
    <pIsAvailable>GVSPFilterSelected</pIsAvailable>
    <pValue>RegStatNoneContiguousBuffers</pValue>
    <Min>0</Min>
  </Integer>
  <IntReg Name="RegStatNoneContiguousBuffers">
    <Address>0xAC</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>500</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="RegExtendedStats">
    <Address>0xF00000B0</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>StreamPort</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Port Name="StreamPort">
    <Visibility>Invisible</Visibility>
  </Port>
</RegisterDescription>
)xml";

} // namespace

const char* StreamDescription()
{
    return kDocument;
}

size_t StreamDescriptionLength()
{
    return sizeof(kDocument) - 1;
}

} // namespace gige
