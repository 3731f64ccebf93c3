// A program on the machine that leaves it in the state its argument names, for the exit
// check's test.
#include <cstdlib>
#include <cstring>

#include "platform/pc/chips/pic_registers.h"
#include "platform/pc/dos.h"
#include "platform/pc/services.h"

namespace {

void Hook() {}

// What the "atexit" mode changed, put back by an exit routine of the program's own.
FarPtr savedCom1Vector = 0;
void PutBack() {
    if (!savedCom1Vector) return;
    pc::SetVector(0x0C, savedCom1Vector);
    outp(0x3F9, 0x00);  // COM1 IER
}
// Registered by a static initialiser before the machine is made: still one of the program's
// own exit routines, which run before the machine is checked.
[[maybe_unused]] const int putBackRegistered = std::atexit(&PutBack);

struct StaticHook {
    // Installed before main and removed by its destructor, as a program's static hook is.
    FarPtr saved = pc::GetVector(0x1C);
    StaticHook() { pc::SetVector(0x1C, CodeAddress(&Hook)); }
    ~StaticHook() { pc::SetVector(0x1C, saved); }
} hook;

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "clean";
    if (!std::strcmp(mode, "vector")) pc::SetVector(0x0C, CodeAddress(&Hook));
    if (!std::strcmp(mode, "atexit")) {
        savedCom1Vector = pc::GetVector(0x0C);
        pc::SetVector(0x0C, CodeAddress(&Hook));
        outp(0x3F9, 0x0D);
    }
    if (!std::strcmp(mode, "mask")) outp(pic_reg::kData, 0xA8);
    if (!std::strcmp(mode, "uart")) {
        outp(0x3F9, 0x0D);  // COM1 IER
        outp(0x3FC, 0x0B);  // COM1 MCR
    }
    if (!std::strcmp(mode, "all")) {
        pc::SetVector(0x0B, CodeAddress(&Hook));
        outp(pic_reg::kData, 0xB0);
        outp(0x2F9, 0x01);
    }
    return 0;
}
