// A fresh folder of the test's own, removed with everything in it at the end of its scope.
#pragma once
#include <filesystem>
#include <string>

namespace teletick_test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace teletick_test
