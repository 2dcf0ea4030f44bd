// The firmware sets of the loaded container that fit one camera, and the one
// chosen for the upload. A value: copies share the FirmwareSetInfo records, so
// a record taken from a copy is recognised by identity. No lock of its own.
#pragma once

#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"
#include "KPX/System/Object.h"

#include <QMetaType>

#include <boost/shared_ptr.hpp>

#include <vector>

// A fixed underlying type: a mode from outside the two named ones is a defined
// value that the selection refuses, not undefined behaviour.
enum SelectionMode : int
{
    SelectUpdates = 0,
    ClearSelection = 1
};

class FirmwareSelection : public virtual KPX::System::Object
{
public:
    typedef boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareSetInfo> FirmwareSetInfoPtr;

    // Not determined, nothing chosen.
    FirmwareSelection();
    // Determined, nothing chosen.
    explicit FirmwareSelection(const std::vector<FirmwareSetInfoPtr>& sets);
    // Determined, then SetSelectedFirmwareSet(set) with its failures.
    FirmwareSelection(const std::vector<FirmwareSetInfoPtr>& sets, FirmwareSetInfoPtr set);
    FirmwareSelection(const FirmwareSelection& other);
    FirmwareSelection& operator=(const FirmwareSelection& other);
    ~FirmwareSelection() override;

    // Whether the sets were determined (also when none fits).
    bool HasCompatibleFirmwareSets() const;
    // "No compatible firmware sets available." when not determined.
    std::vector<FirmwareSetInfoPtr> GetCompatibleFirmwareSets() const;
    // Replaces the list; the chosen set stays until SetSelectedFirmwareSet(mode).
    void SetCompatibleFirmwareSets(const std::vector<FirmwareSetInfoPtr>& sets);

    // These throw "No compatible firmware sets available." when not determined.
    bool HasSelectedFirmwareSet() const;
    // Also "No firmware set selected.".
    FirmwareSetInfoPtr GetSelectedFirmwareSet() const;
    // The first UPDATE for SelectUpdates, none for ClearSelection; "Invalid
    // selection mode passed." for other values. Returns the set now chosen.
    FirmwareSetInfoPtr SetSelectedFirmwareSet(SelectionMode mode);
    // That very record of the list: "No firmware set passed.", "Passed
    // firmware set is not a compatible one.".
    void SetSelectedFirmwareSet(FirmwareSetInfoPtr set);
    void ResetSelectedFirmwareSet();

private:
    void RequireDetermined() const;

    bool m_bDetermined;
    std::vector<FirmwareSetInfoPtr> m_CompatibleSets;
    FirmwareSetInfoPtr m_pSelectedSet;
};

Q_DECLARE_METATYPE(FirmwareSelection)
