#include "core/utils/atomic_file.h"

#include "storage_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace storage_test;

namespace {

TEST(AtomicFileTest, ReplacesTheWholeFileOwnerOnlyAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.json"));
    ASSERT_TRUE(writeFile(path, QByteArray(4096, 'x')));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // A permissive umask must not widen the new file's mode.
    const mode_t previousMask = ::umask(0);
    QString error;
    const bool written = AtomicFile::write(path, "{\"a\":1}", &error);
    ::umask(previousMask);

    ASSERT_TRUE(written) << error.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("{\"a\":1}"));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("data.json")});
}

TEST(AtomicFileTest, AFailedReplaceKeepsTheTargetAndCleansUp)
{
    QTemporaryDir dir;
    // rename() cannot put a file over a folder that has entries.
    const QString path = dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("taken/inner")));

    QString error;
    EXPECT_FALSE(AtomicFile::write(path, "secret-bytes", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(QStringLiteral("secret")));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("taken")});
}

TEST(AtomicFileTest, FailsWhenTheFolderIsMissing)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(AtomicFile::write(dir.filePath(QStringLiteral("no/such/file")), "x", &error));
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

} // namespace

// A fresh account has no ~/.local/share or ~/.config: every folder the app
// makes on the way to its own is owner-only, whatever the umask says.
TEST(AtomicFileTest, MissingFoldersAboveOurOwnAreMadeOwnerOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0750), 0);
    const mode_t previous = ::umask(022);
    const QString own = dir.filePath(QStringLiteral("home/.local/share/orvane-totp"));
    const bool made = AtomicFile::makePrivatePath(own);
    ::umask(previous);
    ASSERT_TRUE(made);
    for (const char *folder : {"home", "home/.local", "home/.local/share", "home/.local/share/orvane-totp"})
        EXPECT_EQ(modeOf(dir.filePath(QLatin1String(folder))), 0700) << folder;
    // A folder that was there keeps its mode.
    EXPECT_EQ(modeOf(dir.path()), 0750);
    EXPECT_TRUE(AtomicFile::makePrivatePath(own));
    EXPECT_FALSE(AtomicFile::makePrivatePath(QString()));
}
