#pragma once

// The exit status with which the app asks its host to start it over: after a
// kept copy of the store was restored, the next start opens it.
inline constexpr int kRestartAfterRestoreExitCode = 75;
