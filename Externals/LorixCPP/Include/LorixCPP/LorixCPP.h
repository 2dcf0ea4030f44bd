// The class-based camera API in one include.
#pragma once

#include "LorixCPP/Camera.h"
#include "LorixCPP/EnumEntry.h"
#include "LorixCPP/Feature.h"
#include "LorixCPP/FeatureContainer.h"
#include "LorixCPP/LorixSystem.h"
#include "LorixCPP/Mutex.h"
#include "LorixCPP/Observers.h"
#include "LorixCPP/SharedPointer.h"
#include "LorixCPP/Types.h"
