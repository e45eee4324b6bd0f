// A process killed with SIGKILL in the middle of saving loses no save that it
// had reported done: the child saves records and prints each id once the save
// returned; the parent kills it and opens the vault again.

#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/storage/storage_test_support.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Carries the vault folder to the child and also marks the process as the child: without it the
// saving test skips itself in an ordinary run.
const char *const kChildDirVariable = "QZ_VAULT_KILL_CHILD_DIR";

// The device key is a fixed value because two processes share the vault: the parent must open rows
// the child sealed. The rescue mirror does nothing, so the rows in the store are the sole source
// for the check.
VaultSyncCoordinator::Environment quietEnvironment()
{
    VaultSyncCoordinator::Environment environment;
    environment.deviceKey = []() -> QCoro::Task<SecureBytes> { co_return SecureBytes(32, 'd'); };
    environment.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
    return environment;
}

TEST(VaultKillTest, ChildSavesUntilKilled)
{
    const QString dir = qEnvironmentVariable(kChildDirVariable);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of LosesNoReportedSave";
    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(storage_test::environmentWith(dir)));
    LocalVaultRepository local;
    MmkvVaultRowStore rows;
    TotpRepository remote(nullptr);
    VaultSyncCoordinator coordinator(local, rows, remote, quietEnvironment());
    // The bound just keeps the loop finite; the parent normally kills the process after about 40
    // saves.
    for (int i = 0; i < 100000; ++i) {
        const TotpRecord record = TotpRecord().copyWith({.name = u"crash%1"_s.arg(i), .secret = u"JBFHX9CSUMMI2IFV"_s});
        const VaultSaveOutcome outcome = runSync(coordinator.saveLocalAndPush(record, false, false));
        // The id is printed after runSync has returned, so a printed id means a finished save. The
        // flush matters because output to a pipe is buffered: without it the parent would wait for
        // ids that are still in this process.
        std::printf("%lld\n", static_cast<long long>(outcome.record.id()));
        std::fflush(stdout);
    }
}

TEST(VaultKillTest, LosesNoReportedSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildDirVariable), dir.path());
    child.setProcessEnvironment(environment);
    // Starts this same test binary again, limited to the one test that saves.
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=VaultKillTest.ChildSavesUntilKilled"_s});
    ASSERT_TRUE(child.waitForStarted());

    QList<qint64> reported;
    QByteArray pending;
    // Ends with 40 ids or when the child exits by itself; the latter fails at the count check
    // below.
    while (reported.size() < 40 && child.state() == QProcess::Running) {
        child.waitForReadyRead(5000);
        pending += child.readAllStandardOutput();
        qsizetype end;
        // Takes whole lines only: from "12\n34" it reads 12 and keeps "34" until its line break
        // arrives. The test framework's own output lines are not numbers and are dropped.
        while ((end = pending.indexOf('\n')) >= 0) {
            bool ok = false;
            const qint64 id = pending.left(end).trimmed().toLongLong(&ok);
            if (ok) reported.append(id);
            pending.remove(0, end + 1);
        }
    }
    child.kill(); // SIGKILL, wherever the child is in its current save
    child.waitForFinished();
    ASSERT_GE(reported.size(), 40);

    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(storage_test::environmentWith(dir.path())));
    {
        // The inner block destroys the coordinator and the repositories before the storage is
        // reset below them.
        LocalVaultRepository local;
        MmkvVaultRowStore rows;
        TotpRepository remote(nullptr);
        VaultSyncCoordinator coordinator(local, rows, remote, quietEnvironment());
        ASSERT_TRUE(runSync(coordinator.loadFromLocalStore(false)));
        QSet<qint64> stored;
        for (const TotpRecord &record : coordinator.decryptedRecords())
            stored.insert(record.id());
        // Checked in one direction: the vault may hold more records than were reported, since the
        // kill can fall between a save and the reading of its line.
        for (const qint64 id : reported)
            EXPECT_TRUE(stored.contains(id)) << id;
    }
    AppStorage::resetForTesting();
}

} // namespace
