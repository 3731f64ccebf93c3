// Opening a path that a setting names without waiting on what is behind it: a pipe that nobody
// writes or reads would hold open(2) for ever, and a device may never end.
#pragma once
#include <string>

namespace host {

// open(2) of path with flags (O_CLOEXEC added), made with O_NONBLOCK and the descriptor set
// back to blocking once it is open. regularOnly: anything but a regular file is refused. A
// pipe opened for writing needs a reader already there. -1 on failure, with errno kept and
// *why one phrase ("a pipe, not a regular file", "No such file or directory").
int OpenWithoutWaiting(const std::string& path, int flags, bool regularOnly, std::string* why,
                       int mode = 0666);

}  // namespace host
