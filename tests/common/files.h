// Whole files read and written, and where the build put its programs.
#pragma once
#include <string>

namespace teletick_test {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// name (such as "tools/telsim") under TELETICK_BUILD_DIR, as an absolute path.
std::string BuiltPath(const std::string& name);
// build/<system>/teletick.
std::string ProgramPath(const std::string& system);

}  // namespace teletick_test
