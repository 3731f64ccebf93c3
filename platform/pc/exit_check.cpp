#include "platform/pc/exit_check.h"

#include <cstdio>

#include "platform/pc/cpu/address_book.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02Xh", v & 0xFF);
    return buf;
}

std::string Far(FarPtr p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", FP_SEG(p), FP_OFF(p));
    return buf;
}

}  // namespace

ExitCheck::State ExitCheck::Take(Machine& machine) {
    State s;
    // As a machine call: the readings take the chips' locks on the main line, and a handler
    // that stopped it inside one would wait for that lock for ever.
    Cpu::Call call(machine.cpu());
    for (int n = 0; n < 256; ++n) s.vectors[n] = machine.Vector(n);
    s.mask = machine.pic().Mask();
    for (int i = 0; i < 4; ++i) {
        if (auto regs = machine.com().Peek(i + 1)) {
            s.uarts[i] = {true, regs->ier, regs->mcr};
        }
    }
    return s;
}

std::vector<std::string> ExitCheck::Differences(const State& now) const {
    std::vector<std::string> lines;
    for (int n = 0; n < 256; ++n) {
        if (AddressBook::InProgram(now.vectors[n])) {
            lines.push_back("exit check: vector " + Hex2(n) + " points into the program: " +
                            Far(now.vectors[n]) + ", expected " + Far(start_.vectors[n]));
        }
    }
    if (now.mask != start_.mask) {
        lines.push_back("exit check: 8259 mask " + Hex2(now.mask) + ", expected " +
                        Hex2(start_.mask));
    }
    for (int i = 0; i < 4; ++i) {
        const State::Uart& was = start_.uarts[i];
        const State::Uart& is = now.uarts[i];
        if (!was.present || !is.present) continue;
        const std::string com = "COM" + std::to_string(i + 1);
        if (is.ier != was.ier) {
            lines.push_back("exit check: " + com + " IER " + Hex2(is.ier) + ", expected " +
                            Hex2(was.ier));
        }
        if (is.mcr != was.mcr) {
            lines.push_back("exit check: " + com + " MCR " + Hex2(is.mcr) + ", expected " +
                            Hex2(was.mcr));
        }
    }
    return lines;
}

}  // namespace pc
