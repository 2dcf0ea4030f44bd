// The request ids and tags that proxies send and actors serve, and the priority each travels with.
#pragma once

#include <cstdint>

namespace lrx::Request {

using RequestUid = uint32_t;
using RequestTag = uint32_t;

// Request ids: the family of operations.
constexpr RequestUid kEnableUid = 1;
constexpr RequestUid kMemoryUid = 2;
constexpr RequestUid kStreamQueryUid = 3;
constexpr RequestUid kFrameUid = 4;
constexpr RequestUid kFeatureUid = 5;
constexpr RequestUid kModuleInfoUid = 6;
constexpr RequestUid kDeviceListUid = 8;
constexpr RequestUid kCameraDiscoveryUid = 9;
constexpr RequestUid kFirstEnumerationUid = 10;
constexpr RequestUid kInterfaceDiscoveryUid = 11;
constexpr RequestUid kInterfaceUpdateUid = 12;
constexpr RequestUid kTransportTypeUid = 13;
constexpr RequestUid kChunkCallbackUid = 14;
constexpr RequestUid kPayloadSizeUid = 15;
constexpr RequestUid kGenericUid = 16;
constexpr RequestUid kStreamGenericUid = 17;
constexpr RequestUid kSupervisorGenericUid = 18;
constexpr RequestUid kInterfaceGenericUid = 19;

// Tags of id 1.
constexpr RequestTag kEnableTag = 8;
constexpr RequestTag kDisableTag = 9;
// Tags of id 2.
constexpr RequestTag kMemoryReadTag = 14;
constexpr RequestTag kMemoryWriteTag = 15;
// Tags of id 3.
constexpr RequestTag kStreamCountTag = 3;
constexpr RequestTag kStreamByIdTag = 5;
constexpr RequestTag kStreamIdsTag = 10;
// Tags of id 4.
constexpr RequestTag kFrameAnnounceTag = 23;
constexpr RequestTag kFrameRevokeTag = 24;
constexpr RequestTag kFrameRevokeAllTag = 25;
constexpr RequestTag kFrameQueueTag = 26;
constexpr RequestTag kQueueFlushTag = 27;
constexpr RequestTag kFrameWaitTag = 28;
constexpr RequestTag kFrameWaitWithdrawTag = 29;
constexpr RequestTag kChunkAttachTag = 30;
constexpr RequestTag kChunkDetachTag = 31;
// Served also on a disabled stream: the running frame callback's end (a shutdown's phase 2).
constexpr RequestTag kCallbacksEndTag = 32;
// Tags of id 5.
constexpr RequestTag kFeatureListTag = 10;
constexpr RequestTag kFeatureInfoTag = 11;
constexpr RequestTag kFeatureRangeTag = 12;
constexpr RequestTag kFeatureAccessTag = 13;
constexpr RequestTag kFeatureGetTag = 14;
constexpr RequestTag kFeatureSetTag = 15;
constexpr RequestTag kEnumEntryTag = 16;
constexpr RequestTag kEnumConvertTag = 17;
constexpr RequestTag kFeatureLengthTag = 18;
constexpr RequestTag kFeatureIncrementTag = 19;
constexpr RequestTag kValidValueSetTag = 20;
constexpr RequestTag kSettingsSaveTag = 21;
constexpr RequestTag kSettingsLoadTag = 22;
// Tags of id 8.
constexpr RequestTag kUpdateDeviceListTag = 1;
constexpr RequestTag kUpdateDeviceListAsyncTag = 2;
constexpr RequestTag kDeviceCountTag = 3;
constexpr RequestTag kDeviceInfosTag = 4;
// Tag of id 15.
constexpr RequestTag kPayloadSizeTag = 7;

// Bases of request data records that travel under one id or one tag.
template <RequestUid Uid> struct UidRequestContext
{
    static constexpr RequestUid kUid = Uid;
};
template <RequestTag Tag> struct TagRequestContext
{
    static constexpr RequestTag kTag = Tag;
};

// Ids answered before everything else the actor has queued (discovery and module lists must not
// wait behind a camera's feature traffic), and the chunk attach and detach of a frame.
constexpr uint8_t PriorityOf(RequestUid id, RequestTag tag)
{
    switch (id) {
    case kModuleInfoUid:
    case kDeviceListUid:
    case kCameraDiscoveryUid:
    case kFirstEnumerationUid:
    case kInterfaceDiscoveryUid:
    case kInterfaceUpdateUid:
    case kInterfaceGenericUid:
        return 255;
    case kFrameUid:
        return (tag == kChunkAttachTag || tag == kChunkDetachTag) ? 255 : 0;
    default:
        return 0;
    }
}

} // namespace lrx::Request
