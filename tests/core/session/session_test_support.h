#pragma once

// The session tests' fixture is the shared one (tests/support/session_fixture.h);
// the old name stays for suites that still use it.

#include "support/session_fixture.h"

namespace sessiontest {

using SessionControllerTest = SessionFixture;

} // namespace sessiontest
