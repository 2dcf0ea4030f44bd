/*
 * Keeps the firmware sets that fit one camera together with the chosen one. A flag tells "not
 * worked out yet" from "worked out, perhaps none fits"; until a list is given, the getters and the
 * choosing methods throw through RequireDetermined. A choice is made by mode or by handing in a
 * record of the list, and replacing the list does not touch it.
 */
#include "FirmwareSelection.h"

#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"

namespace {
const char* const kFirmwareSelectionContext = "QObject";
} // namespace

FirmwareSelection::FirmwareSelection() : m_bDetermined(false) {}

FirmwareSelection::FirmwareSelection(const std::vector<FirmwareSetInfoPtr>& sets)
    : m_bDetermined(true), m_CompatibleSets(sets)
{
}

FirmwareSelection::FirmwareSelection(const std::vector<FirmwareSetInfoPtr>& sets, FirmwareSetInfoPtr set)
    : m_bDetermined(true), m_CompatibleSets(sets)
{
    // The initialisers have already set the flag and the list, so only a null or foreign record
    // can be refused here.
    SetSelectedFirmwareSet(set);
}

FirmwareSelection::FirmwareSelection(const FirmwareSelection& other)
    : KPX::System::Object(),
      m_bDetermined(other.m_bDetermined),
      m_CompatibleSets(other.m_CompatibleSets),
      m_pSelectedSet(other.m_pSelectedSet)
{
}

FirmwareSelection& FirmwareSelection::operator=(const FirmwareSelection& other)
{
    m_bDetermined = other.m_bDetermined;
    m_CompatibleSets = other.m_CompatibleSets;
    m_pSelectedSet = other.m_pSelectedSet;
    return *this;
}

FirmwareSelection::~FirmwareSelection() = default;

void FirmwareSelection::RequireDetermined() const
{
    // Tests the flag and not the list, so an empty list passes.
    if (!m_bDetermined)
        throw Updater::Failure(kFirmwareSelectionContext, "No compatible firmware sets available.");
}

bool FirmwareSelection::HasCompatibleFirmwareSets() const
{
    return m_bDetermined;
}

std::vector<FirmwareSelection::FirmwareSetInfoPtr> FirmwareSelection::GetCompatibleFirmwareSets() const
{
    RequireDetermined();
    return m_CompatibleSets;
}

void FirmwareSelection::SetCompatibleFirmwareSets(const std::vector<FirmwareSetInfoPtr>& sets)
{
    // The flag follows the copy, so a copy that throws does not mark the selection as determined.
    m_CompatibleSets = sets;
    m_bDetermined = true;
}

bool FirmwareSelection::HasSelectedFirmwareSet() const
{
    RequireDetermined();
    return static_cast<bool>(m_pSelectedSet);
}

FirmwareSelection::FirmwareSetInfoPtr FirmwareSelection::GetSelectedFirmwareSet() const
{
    // This call also makes the determined check, whose exception comes first.
    if (!HasSelectedFirmwareSet())
        throw Updater::Failure(kFirmwareSelectionContext, "No firmware set selected.");
    return m_pSelectedSet;
}

FirmwareSelection::FirmwareSetInfoPtr FirmwareSelection::SetSelectedFirmwareSet(SelectionMode mode)
{
    RequireDetermined();
    switch (mode) {
    case SelectUpdates: {
        FirmwareSetInfoPtr chosen;
        // List order decides: for DOWNGRADE, UPDATE x, UPDATE y it takes x. Without an UPDATE,
        // chosen stays empty and an earlier choice is cleared.
        for (const FirmwareSetInfoPtr& info : m_CompatibleSets) {
            if (info && info->GetFirmwareType() == KPX::FirmwareTools::FirmwareManager::UPDATE) {
                chosen = info;
                break;
            }
        }
        m_pSelectedSet = chosen;
        break;
    }
    case ClearSelection:
        m_pSelectedSet.reset();
        break;
    default:
        // Thrown before anything is assigned, so the earlier choice stays.
        throw Updater::Failure(kFirmwareSelectionContext, "Invalid selection mode passed.");
    }
    return m_pSelectedSet;
}

void FirmwareSelection::SetSelectedFirmwareSet(FirmwareSetInfoPtr set)
{
    // The list may hold null entries, and a null argument would match one of them in the loop
    // below.
    if (!set)
        throw Updater::Failure(kFirmwareSelectionContext, "No firmware set passed.");
    RequireDetermined();
    for (const FirmwareSetInfoPtr& info : m_CompatibleSets) {
        // Matches by pointer. If nothing matches, the method throws and the earlier choice is
        // kept.
        if (info == set) {
            m_pSelectedSet = info;
            return;
        }
    }
    throw Updater::Failure(kFirmwareSelectionContext, "Passed firmware set is not a compatible one.");
}

void FirmwareSelection::ResetSelectedFirmwareSet()
{
    RequireDetermined();
    m_pSelectedSet.reset();
}
