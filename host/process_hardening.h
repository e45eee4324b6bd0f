#pragma once

// Keeps the process's memory, which holds decrypted secrets, out of core files:
// the core-size limit goes to zero and the process is marked non-dumpable, which
// also stops other processes of the same user from attaching a debugger or
// reading its memory through /proc. Called first thing in main(); true when
// both took effect.
namespace ProcessHardening {

bool disableCoreDumps();

} // namespace ProcessHardening
