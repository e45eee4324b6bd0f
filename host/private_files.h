#pragma once

#include <QString>

#include <cstddef>

// File steps for the host's own data folder, which holds the device seal key:
// the folder is kept at 0700 and every file is replaced atomically at 0600, so
// a reader never sees a half-written key and no other user can read one.
namespace PrivateFiles {

// Creates `directory` (and any missing parents) and sets `directory` itself to
// mode 0700. False when it cannot be created, is not a directory, or its mode
// cannot be set.
bool ensurePrivateDirectory(const QString &directory);

// Replaces `path` with `size` bytes from `data`: a temporary file in the same
// folder (mode 0600) is written, flushed to disk and renamed over `path`. False
// on any failure, in which case `path` is left as it was and the temporary file
// is removed. The folder must already exist.
bool writeAtomically(const QString &path, const char *data, std::size_t size);

} // namespace PrivateFiles
