// The UUCP lock file of a serial device, in the HDB form that the machine's other serial
// programs honour: LOCKDIR/LCK..<name> (TELETICK_LOCKDIR, default /run/lock) holding the owner's
// process id right-aligned in ten characters and a line feed.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

namespace host {

class LineLock {
  public:
    enum class Outcome {
        kTaken,       // the lock is ours
        kInUse,       // a live process holds it; *message names the lock and its holder
        kUnavailable  // the lock folder is missing or cannot be written, or a stale lock
                      // cannot be removed; *message says why
    };

    // Takes the lock of devicePath in the folder dir: created atomically (a temporary file linked
    // to the lock's name), and taken over when the process it names no longer exists. *lock is set
    // on kTaken only.
    static Outcome Take(const std::string& devicePath, const std::string& dir,
                        std::unique_ptr<LineLock>* lock, std::string* message);

    // Removes the lock, as does every way out of the process (exit, fatal error, signal).
    ~LineLock();
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

    const std::string& Path() const { return path_; }

  private:
    LineLock(std::string path, int restoreId);

    std::string path_;
    int restoreId_ = 0;
};

// The folder of the lock files when TELETICK_LOCKDIR is not set.
inline constexpr const char kDefaultLockDir[] = "/run/lock";

// "LCK.." and the device's name: its path below /dev with '/' as '_' (/dev/ttyS0 gives
// LCK..ttyS0, /dev/pts/3 LCK..pts_3); a link is followed to its device first, so that every
// name of one device meets at one lock. A path outside /dev is named whole, without its
// leading '/' (/tmp/line gives LCK..tmp_line).
std::string LockFileName(const std::string& devicePath);

// The process id in a lock file; 0 when the file cannot be read or holds no valid id.
pid_t ReadLockHolder(const std::string& lockPath);

}  // namespace host
