// Starting a built program as a child and ending it: the pieces every runner of children
// shares, whatever its console.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace teletick_test {

// argv and envp built before fork, so that the child does only async-signal-safe work
// before exec. The environment is the test's own with env laid over it.
class ExecImage {
  public:
    ExecImage(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env);
    ExecImage(const ExecImage&) = delete;
    ExecImage& operator=(const ExecImage&) = delete;
    char* const* Argv() const { return argv_.data(); }
    char* const* Envp() const { return envp_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> argv_, envp_;
};

// The child's standard descriptors and session. Descriptors of the test that are not
// close-on-exec stay open in the program unless closeOthers.
struct ChildIo {
    int in = -1, out = -1, err = -1;  // -1: the test's own
    bool newSession = false;
    bool controllingTerminal = false;  // in, a terminal, becomes it (needs newSession)
    bool closeOthers = false;
};

// The child's pid, or -1 when fork failed. A failed exec ends the child with status 127.
pid_t Spawn(const ExecImage& image, const ChildIo& io);

void KillAndReap(pid_t pid);

// Waits for the child's end, polling every 10 ms; true with its status when it ended before
// the deadline, else false after killing and reaping it.
bool WaitOrKill(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status);

// body in a forked child of the test itself, its standard error into the file errPath and its
// return value the child's exit status: true with the child's status when it ended within
// limit, false when it had to be killed (a body that waited for good).
bool RunInChild(const std::function<int()>& body, const std::string& errPath,
                std::chrono::seconds limit, int* status);

}  // namespace teletick_test
