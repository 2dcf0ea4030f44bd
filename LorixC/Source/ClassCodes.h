// Class codes of the C API core's classes (llk::pObject::ClassCode). Classes not listed keep
// the base's code 0 and the name "pObject".
#pragma once

#include <cstdint>

namespace lrx {

// Gives the core's classes distinct numbers for their ClassCode overrides to return, as
// cEventListener returns kClassEventListener. A new class needs a number not used below; the run
// has a gap, since 0x2000000A to 0x2000000D are not assigned here.
constexpr uint32_t kClassProducer = 0x20000001;
constexpr uint32_t kClassHelper = 0x20000002;
constexpr uint32_t kClassUnionListener = 0x20000003;
constexpr uint32_t kClassGlobal = 0x20000004;
constexpr uint32_t kClassFeatures = 0x20000005;
constexpr uint32_t kClassSystemProxy = 0x20000006;
constexpr uint32_t kClassSystemActor = 0x20000007;
constexpr uint32_t kClassInterfaceProxy = 0x20000008;
constexpr uint32_t kClassInterfaceActor = 0x20000009;
constexpr uint32_t kClassSupervisorProxy = 0x2000000E;
constexpr uint32_t kClassSupervisorActor = 0x2000000F;
constexpr uint32_t kClassCameraProxy = 0x20000010;
constexpr uint32_t kClassCameraActor = 0x20000011;
constexpr uint32_t kClassEventListener = 0x20000012;
constexpr uint32_t kClassAncillaryData = 0x20000013;
// Feature and settings classes count up from 0x100, well apart from the 0x20000000 run and from
// the base's 0.
constexpr uint32_t kClassBaseFeatureObject = 0x100;
constexpr uint32_t kClassFeatureObject = 0x101;
constexpr uint32_t kClassFeatureSelectorObject = 0x102;
constexpr uint32_t kClassFeatureSelectorCombination = 0x103;
constexpr uint32_t kClassLoadSaveSettings = 0x104;
constexpr uint32_t kClassLoadSaveSettingsProxy = 0x105;

} // namespace lrx
