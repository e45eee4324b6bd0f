#include "process_hardening.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit status of a child that hardens itself: bit 0 set when the call failed,
// bit 1 when the process stays dumpable, bit 2 when a core could still be written.
int hardenInAChild()
{
    const pid_t child = ::fork();
    if (child == 0) {
        int status = 0;
        if (!ProcessHardening::disableCoreDumps()) status |= 1;
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) status |= 2;
        struct rlimit limit = {};
        if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0) status |= 4;
        ::_exit(status);
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

// In a child of its own: a non-dumpable test process would lose access to its
// own /proc entries, which other tests of the same run may need.
TEST(ProcessHardening, LeavesNoWayToDumpTheProcessMemory)
{
    EXPECT_EQ(hardenInAChild(), 0);
}
