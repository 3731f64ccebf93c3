#include "platform/pc/services.h"

namespace pc {
void InstallDosAndBios() {}
}  // namespace pc
