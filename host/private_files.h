#pragma once

#include <QString>

// The host's own data folder, which holds the device seal key, is kept at 0700;
// its files are written with AtomicFile (0600, replaced whole).
//
// A folder or file that another user owns, or that anyone but its owner can
// write, is refused: whoever can write there could swap the key or the id
// under us. Refusals and failures are logged with the path; a mode that cannot
// be set is a failure, never a warning.
namespace PrivateFiles {

// Creates `directory` (and any missing parents) and sets `directory` itself to
// mode 0700. A symbolic link of the user's own in its place is followed to the
// folder it names (a data folder moved and linked back), which must pass the
// same checks. False when it cannot be created, is not a directory, is refused
// (see above), or its mode cannot be set.
bool ensurePrivateDirectory(const QString &directory);

// Checks the regular file open as `fd` (named `path` in messages) and sets its
// mode to 0600 when it allows more; a looser mode is logged. False when it is
// not a regular file, is refused (see above), or its mode cannot be set.
bool ensurePrivateFile(int fd, const QString &path);
// The same for the file at `path`.
bool ensurePrivateFile(const QString &path);

} // namespace PrivateFiles
