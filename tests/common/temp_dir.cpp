#include "tests/common/temp_dir.h"

#include <stdlib.h>

namespace teletick_test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "teletick-test-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace teletick_test
