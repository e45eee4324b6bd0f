#include "process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace ProcessHardening {

bool disableCoreDumps()
{
    // The limit alone is not enough: a core pattern that pipes to a helper
    // ignores it; a non-dumpable process gets no core at all.
    struct rlimit noCore = {0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &noCore) == 0;
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

} // namespace ProcessHardening
