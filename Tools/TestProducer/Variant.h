// What kind of producer a variant of the test producer pretends to be. Each
// variant is one .cti file; consumers' tests pick the file that shows the
// behaviour they need. The exports are compiled once for all variants and read
// these values at run time; each .cti links its own kVariant (Variant.cpp,
// compiled with the variant's definitions). The exports a variant lacks are
// left out of its dynamic symbol table by its version script (CMakeLists.txt).
#pragma once

#include <cstdint>

namespace testproducer {

struct Variant
{
    // Transport-layer type reported by GCGetInfo(TL_INFO_TLTYPE).
    const char* tlType;
    // GenTL version reported by GCGetInfo(TL_INFO_GENTL_VER_MAJOR/MINOR).
    uint32_t genTLMajor;
    uint32_t genTLMinor;
    bool noVersion;  // the GenTL version query answers GC_ERR_NOT_IMPLEMENTED
    // TL_INFO_VENDOR.
    const char* vendor;
    bool noVendor;  // the vendor query answers GC_ERR_NOT_IMPLEMENTED
    // TL_INFO_ID: what a settings file names the transport layer by.
    const char* tlId;
    // "Custom" producers answer TL information 1000 with this text (CSI-2 check).
    const char* customInfo1000;
    bool noCustomInfo1000;  // TL information 1000 answers GC_ERR_NOT_IMPLEMENTED

    // TLUpdateInterfaceList waits out its timeout (at most a minute) and answers GC_ERR_TIMEOUT.
    bool slowInterfaceList;
    // Devices take the EVENT_FEATURE_CHANGE registration (the other variants refuse it).
    bool featureChangeEvents;
    // The first camera and the streams serve the GigE Vision flavour of their descriptions.
    bool gigECamera;
    bool noStreams;     // devices report no data stream
    bool initFails;     // GCInitLib answers GC_ERR_ERROR
    bool nullTLHandle;  // TLOpen answers 0 with a null handle
    // Devices answer neither their serial number nor their access status (GC_ERR_NOT_IMPLEMENTED).
    bool sparseDeviceInfo;
    // While closed, the second camera reports read-only access and the third the vendor status 1000
    // (configuration access only); the first stays readable and writable.
    bool accessStatuses;
    // Streams take the EVENT_MODULE registration, and that event's EVENT_SIZE_MAX fails.
    bool streamModuleEventUnreadable;
    // The GenTL 1.6 stacked buffer queries (exported only by the variants that have them) answer
    // GC_ERR_NOT_IMPLEMENTED, as a GenTL 1.5 producer may; with stackedInfoScribbles the buffer
    // query first overwrites the entries' sizes and types, as a producer may that gave up half-way.
    bool stackedInfoNotImplemented;
    bool stackedInfoScribbles;
};

// The variant this .cti is.
extern const Variant kVariant;

}  // namespace testproducer
