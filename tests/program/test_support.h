// Small fixtures shared by the program's tests: temporary directories, files, a file clock.
#pragma once
#include <filesystem>
#include <string>

namespace teletick_test {

// A fresh directory, removed with everything in it at the end of its scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path; }
    std::string File(const std::string& name) const { return (path / name).string(); }

  private:
    std::filesystem::path path;
};

void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

// The computer's clock in these tests is always a file clock of the test process, made
// before main runs: its file, and its offset from the host's clock (0 when there is no file).
std::string ClockFile();
double ClockOffset();
void ResetClock();

// Sets TZ for one scope and puts the previous value back.
class ScopedTz {
  public:
    explicit ScopedTz(const char* value);  // null: TZ unset
    ~ScopedTz();
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

  private:
    bool had;
    std::string old;
};

}  // namespace teletick_test
