// Which exit statuses the timer's service starts again, as its unit file says: Restart= and
// RestartPreventExitStatus=, read from the unit the package installs.
#pragma once
#include <set>
#include <string>

namespace outcomes {

class UnitRetries {
  public:
    // Reads the unit's [Service] settings; Loaded() is false when the file cannot be read.
    explicit UnitRetries(const std::string& unitPath);
    bool Loaded() const { return loaded_; }
    // Whether a run that exited with status is started again.
    bool Retries(int status) const;

  private:
    bool loaded_ = false;
    std::string restart_ = "no";
    std::set<int> prevented_;
};

}  // namespace outcomes
