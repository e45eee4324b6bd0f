#pragma once

#include <QString>

// The host's own data folder, which holds the device seal key, is kept at 0700;
// its files are written with AtomicFile (0600, replaced whole).
namespace PrivateFiles {

// Creates `directory` (and any missing parents) and sets `directory` itself to
// mode 0700. False when it cannot be created, is not a directory, or its mode
// cannot be set.
bool ensurePrivateDirectory(const QString &directory);

} // namespace PrivateFiles
