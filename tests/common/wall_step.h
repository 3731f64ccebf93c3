// The host's clock stepped as a test's children see it, never the machine's: the children run
// with a preloaded library (wall_step_shim.cpp) that adds what the test last stepped to every
// wall-clock reading, from the moment the test steps it.
#pragma once
#include <map>
#include <string>

namespace teletick_test {

class WallStep {
  public:
    // file: where the step is kept for the children to read; the test's own folder.
    explicit WallStep(std::string file) : file_(std::move(file)) {}

    // What a child's environment needs for the step to reach it.
    std::map<std::string, std::string> Env() const;
    // From now on the children's wall clock reads `seconds` away from the host's.
    void Step(double seconds) const;

  private:
    std::string file_;
};

}  // namespace teletick_test
