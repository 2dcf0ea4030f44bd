// One variant's values, from the definitions its .cti compiles this file with
// (the table of variants in CMakeLists.txt). Computed at compile time, so that
// kVariant holds them before any code of the producer runs.
#include "Variant.h"

#ifndef TP_TLTYPE
#define TP_TLTYPE "U3V"
#endif
#ifndef TP_GENTL_MAJOR
#define TP_GENTL_MAJOR 1
#endif
#ifndef TP_GENTL_MINOR
#define TP_GENTL_MINOR 5
#endif
#ifndef TP_VENDOR
#define TP_VENDOR "LorixTest"
#endif
#ifndef TP_TL_ID
#define TP_TL_ID "TestProducer"
#endif
#ifndef TP_CUSTOM_INFO_1000
#define TP_CUSTOM_INFO_1000 "Custom"
#endif

namespace testproducer {

namespace {

constexpr Variant FromDefinitions()
{
    Variant v{};
    v.tlType = TP_TLTYPE;
    v.genTLMajor = TP_GENTL_MAJOR;
    v.genTLMinor = TP_GENTL_MINOR;
    v.vendor = TP_VENDOR;
    v.tlId = TP_TL_ID;
    v.customInfo1000 = TP_CUSTOM_INFO_1000;
#ifdef TP_NO_VERSION
    v.noVersion = true;
#endif
#ifdef TP_NO_VENDOR
    v.noVendor = true;
#endif
#ifdef TP_NO_CUSTOM_INFO_1000
    v.noCustomInfo1000 = true;
#endif
#ifdef TP_SLOW_INTERFACE_LIST
    v.slowInterfaceList = true;
#endif
#ifdef TP_FEATURE_CHANGE_EVENTS
    v.featureChangeEvents = true;
#endif
#ifdef TP_GIGE_CAMERA
    v.gigECamera = true;
#endif
#ifdef TP_NO_STREAMS
    v.noStreams = true;
#endif
#ifdef TP_INIT_FAILS
    v.initFails = true;
#endif
#ifdef TP_NULL_TL
    v.nullTLHandle = true;
#endif
#ifdef TP_SPARSE_DEVICE_INFO
    v.sparseDeviceInfo = true;
#endif
#ifdef TP_ACCESS_STATUSES
    v.accessStatuses = true;
#endif
#ifdef TP_STREAM_MODULE_EVENT_UNREADABLE
    v.streamModuleEventUnreadable = true;
#endif
#ifdef TP_STACKED_INFO_NOT_IMPLEMENTED
    v.stackedInfoNotImplemented = true;
#endif
#ifdef TP_STACKED_INFO_SCRIBBLES
    v.stackedInfoScribbles = true;
#endif
    return v;
}

}  // namespace

const Variant kVariant = FromDefinitions();

}  // namespace testproducer
