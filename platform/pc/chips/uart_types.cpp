#include "platform/pc/chips/uart_types.h"

namespace pc {

// clang-format off
//                               name      present scratch fcr    fifo   IIR 7..6
constexpr ChipType kChip8250   {"8250",    true,   false,  false, false, 0x00};
constexpr ChipType kChip16450  {"16450",   true,   true,   false, false, 0x00};
constexpr ChipType kChip16550  {"16550",   true,   true,   true,  false, 0x80};
constexpr ChipType kChip16550A {"16550A",  true,   true,   true,  true,  0xC0};
constexpr ChipType kChipNone   {"none",    false,  false,  false, false, 0x00};
// clang-format on

namespace {

const ChipType* const kAll[] = {&kChip8250, &kChip16450, &kChip16550, &kChip16550A, &kChipNone};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

const ChipType* ChipTypeByName(std::string_view name) {
    for (const ChipType* type : kAll) {
        if (SameIgnoringCase(type->name, name)) return type;
    }
    return nullptr;
}

const ChipType& ChipTypeOf(host::UartModel model) {
    switch (model) {
        case host::UartModel::k8250:
            return kChip8250;
        case host::UartModel::k16450:
            return kChip16450;
        case host::UartModel::k16550:
            return kChip16550;
        case host::UartModel::k16550A:
            break;
        case host::UartModel::kNone:
            return kChipNone;
    }
    return kChip16550A;
}

}  // namespace pc
