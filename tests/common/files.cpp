#include "tests/common/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace teletick_test {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string BuiltPath(const std::string& name) {
    const char* build = std::getenv("TELETICK_BUILD_DIR");
    return fs::weakly_canonical(fs::absolute(fs::path(build ? build : ".") / name)).string();
}

std::string ProgramPath(const std::string& system) {
    return BuiltPath(system + "/teletick");
}

}  // namespace teletick_test
