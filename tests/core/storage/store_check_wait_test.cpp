#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/lmdb_store_copies.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// The start waits for the check of the store in a child process for as long
// as the child shows progress. A child that shows none (here: stuck behind
// another process's lock on the store) must cost the start its time-out and
// no more, and leave no copy behind.
TEST(StoreCheckWait, AStuckCheckEndsAtItsTimeOutAndKeepsNothing)
{
    QTemporaryDir dir;
    const QString store = dir.filePath(u"lmdb"_s);
    {
        // A real store, closed again, so that only the lock holds the check.
        auto environment = LmdbEnvironment::open(store);
        environment->database(u"settings"_s).put(u"k"_s, QByteArray("v"));
    }
    const int lockFd =
        ::open(QFile::encodeName(store + u"/lock.mdb"_s).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    // What a writer holding the store looks like to LMDB: the child's opening
    // then waits for a shared lock that never comes.
    struct flock held
    {
    };
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    held.l_start = 0;
    held.l_len = 1;
    ASSERT_EQ(::fcntl(lockFd, F_SETLK, &held), 0);

    LmdbStoreCopies copies(store);
    QElapsedTimer clock;
    clock.start();
    const LmdbStoreCopies::Check check = copies.checkAndKeepCopy(300);
    const qint64 waited = clock.elapsed();
    ::close(lockFd);

    EXPECT_FALSE(check.readable);
    EXPECT_TRUE(check.stalled);
    EXPECT_EQ(check.reason, u"the check of the store did not end"_s);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 5000);
    EXPECT_TRUE(copies.list().isEmpty());
    EXPECT_TRUE(QDir(copies.copiesDirectory()).entryList(QDir::Files).isEmpty());
}
