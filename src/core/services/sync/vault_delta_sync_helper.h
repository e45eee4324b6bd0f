#pragma once

#include "core/models/vault_changes_result.h"

#include <QCoroTask>

class VaultSyncCoordinator;

// What applying one changes answer did. `locked`: the records were not opened
// (no master key, or one that does not fit); both counts are then 0.
struct VaultDeltaApplyResult
{
    int addedCount = 0;
    bool locked = false;
    int updatedCount = 0;
    // Records changed here and on the service since the version the local
    // edit was based on; the older version of each is kept as an archived
    // copy that the next push creates.
    int conflictCount = 0;
};

// Applies the service's changes since the sync cursor to the local vault:
// deletions, changed records as clean rows, the plaintext map, the cursor and
// the counts for the result text. Works on the stores, map and dirty set of
// its coordinator; an unpushed local change always survives (its row is
// neither deleted nor overwritten).
class VaultDeltaSyncHelper
{
public:
    explicit VaultDeltaSyncHelper(VaultSyncCoordinator &coordinator) : m_coordinator(coordinator) {}

    // Storage and key failures are not caught: they reach the sync driver.
    QCoro::Task<VaultDeltaApplyResult> applyChangesResult(VaultChangesResult changes, bool vaultEncrypted);

private:
    VaultSyncCoordinator &m_coordinator;
};
