// Process-wide services of the host that both stand-ins share.
#pragma once
#include <functional>
#include <string>

namespace host {

// The absolute path of the running executable (what DOS and OS/2 hand a program as argv[0]).
std::string ExecutablePath();

// Registers an action that puts something of the host back (a terminal mode, a serial
// device's settings and DTR) when the process ends: at normal exit, in the shutdown's restore
// phase (shutdown.h), and when SIGINT, SIGTERM or SIGHUP arrives, after which the process ends
// by that signal. Returns an id for UnregisterRestore. Actions run at most once, newest first.
int RegisterRestore(std::function<void()> action);
void UnregisterRestore(int id);

// Takes the host's zone (CaptureHostZone), then sets TZ to "EST5EDT" when it is not set, as
// both systems' C runtimes assume, and tzset().
void DefaultTimeZone();

}  // namespace host
