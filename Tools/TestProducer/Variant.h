// Compile-time choice of what kind of producer this build of the test
// producer pretends to be. Each variant is one .cti file; consumers' tests pick
// the file that shows the behaviour they need.
#pragma once

#include <cstdint>

namespace testproducer {

#ifndef TP_TLTYPE
#define TP_TLTYPE "U3V"
#endif
#ifndef TP_GENTL_MAJOR
#define TP_GENTL_MAJOR 1
#endif
#ifndef TP_VENDOR
#define TP_VENDOR "LorixTest"
#endif
#ifndef TP_GENTL_MINOR
#define TP_GENTL_MINOR 5
#endif
#ifndef TP_TL_ID
#define TP_TL_ID "TestProducer"
#endif

// Transport-layer type reported by GCGetInfo(TL_INFO_TLTYPE).
constexpr const char* kTLType = TP_TLTYPE;
// GenTL version reported by GCGetInfo(TL_INFO_GENTL_VER_MAJOR/MINOR).
constexpr uint32_t kGenTLMajor = TP_GENTL_MAJOR;
// TL_INFO_VENDOR.
constexpr const char* kVendor = TP_VENDOR;
// TL_INFO_ID: what a settings file names the transport layer by.
constexpr const char* kTLId = TP_TL_ID;

#ifdef TP_NO_VERSION
constexpr bool kNoVersion = true;  // the GenTL version query answers GC_ERR_NOT_IMPLEMENTED
#else
constexpr bool kNoVersion = false;
#endif
constexpr uint32_t kGenTLMinor = TP_GENTL_MINOR;
#ifdef TP_NO_VENDOR
constexpr bool kNoVendor = true; // the vendor query answers GC_ERR_NOT_IMPLEMENTED
#else
constexpr bool kNoVendor = false;
#endif

#ifdef TP_SLOW_INTERFACE_LIST
// TLUpdateInterfaceList waits out its timeout (at most a minute) and answers GC_ERR_TIMEOUT.
constexpr bool kSlowInterfaceList = true;
#else
constexpr bool kSlowInterfaceList = false;
#endif

#ifdef TP_GIGE_EXTENSIONS
// GCInitLibEx, the Union functions and DSGetBufferInfoAndRevoke are exported.
constexpr bool kGigEExtensions = true;
#else
constexpr bool kGigEExtensions = false;
#endif

#ifdef TP_FEATURE_CHANGE_EVENTS
// Devices take the EVENT_FEATURE_CHANGE registration (the other variants refuse it).
constexpr bool kFeatureChangeEvents = true;
#else
constexpr bool kFeatureChangeEvents = false;
#endif

#ifdef TP_GIGE_CAMERA
// The first camera and the streams serve the GigE Vision flavour of their descriptions.
constexpr bool kGigECamera = true;
#else
constexpr bool kGigECamera = false;
#endif

#ifdef TP_NO_STREAMS
constexpr bool kNoStreams = true;  // devices report no data stream
#else
constexpr bool kNoStreams = false;
#endif

#ifdef TP_INIT_FAILS
constexpr bool kInitFails = true;  // GCInitLib answers GC_ERR_ERROR
#else
constexpr bool kInitFails = false;
#endif

#ifdef TP_NULL_TL
constexpr bool kNullTLHandle = true;  // TLOpen answers 0 with a null handle
#else
constexpr bool kNullTLHandle = false;
#endif

#ifdef TP_SPARSE_DEVICE_INFO
// Devices answer neither their serial number nor their access status (GC_ERR_NOT_IMPLEMENTED).
constexpr bool kSparseDeviceInfo = true;
#else
constexpr bool kSparseDeviceInfo = false;
#endif

#ifdef TP_ACCESS_STATUSES
// While closed, the second camera reports read-only access and the third the vendor status 1000
// (configuration access only); the first stays readable and writable.
constexpr bool kAccessStatuses = true;
#else
constexpr bool kAccessStatuses = false;
#endif

// "Custom" producers answer TL information 1000 with this text (CSI-2 check).
#ifndef TP_CUSTOM_INFO_1000
#define TP_CUSTOM_INFO_1000 "Custom"
#endif
constexpr const char* kCustomInfo1000 = TP_CUSTOM_INFO_1000;
#ifdef TP_NO_CUSTOM_INFO_1000
constexpr bool kNoCustomInfo1000 = true;  // TL information 1000 answers GC_ERR_NOT_IMPLEMENTED
#else
constexpr bool kNoCustomInfo1000 = false;
#endif

}  // namespace testproducer
