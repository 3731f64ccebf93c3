#include "tests/programs/outcomes/unit_retries.h"

#include <fstream>
#include <sstream>

namespace outcomes {

UnitRetries::UnitRetries(const std::string& unitPath) {
    std::ifstream unit(unitPath);
    loaded_ = unit.is_open();
    std::string section;
    for (std::string line; std::getline(unit, line);) {
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        if (section != "[Service]") continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "Restart") restart_ = value;
        if (name == "RestartPreventExitStatus") {
            // An empty assignment resets the list; signal names are no exit status.
            if (value.empty()) prevented_.clear();
            std::istringstream words(value);
            for (std::string word; words >> word;)
                if (word.find_first_not_of("0123456789") == std::string::npos)
                    prevented_.insert(std::stoi(word));
        }
    }
}

bool UnitRetries::Retries(int status) const {
    if (prevented_.count(status) != 0) return false;
    if (restart_ == "always") return true;
    // on-failure and on-abnormal differ on signals and time-outs, which a status is not.
    return status != 0 && (restart_ == "on-failure");
}

}  // namespace outcomes
