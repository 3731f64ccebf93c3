#include "dos/uart_isr.h"

#include "dos/uart.h"
#include "platform/pc/dos.h"

namespace {

constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
// Matches the 16-byte FIFOs of the 16550A.
constexpr int kFifoBurst = 16;

}  // namespace

Int InterruptCause(Uart& uart) {
    const std::uint8_t iir = uart.ReadIir();
    if (iir & 0x01) return CauseNone;
    switch (iir & 0x0F) {
        case 0x0: {
            const std::uint8_t msr = uart.ReadMsr();
            if (msr & 0x04) return CauseRingEnd;
            if (msr & 0x80) return CauseCarrier;
            if (msr & 0x7F) return CauseOther;
            return CauseLinesLow;
        }
        case 0x2:
            return ((uart.ReadLsr() & 0x20) || uart.fifoEnabled) ? CauseTxReady : CauseTxBusy;
        case 0x4:
            return CauseRxData;
        case 0x6: {
            const std::uint8_t lsr = uart.ReadLsr();
            if (lsr & 0x02) return CauseOverrun;
            if (lsr & 0x04) return CauseParity;
            if (lsr & 0x08) return CauseFraming;
            if (lsr & 0x10) return CauseBreak;
            return CauseOther;
        }
        case 0xC:
            return CauseRxTimeout;
        default:
            return CauseOther;
    }
}

void UartService(UInt portIndex) {
    Uart* uart = Uart::portOwner[portIndex];
    if (uart != nullptr) {
        // One byte from the UART when data is ready, else -1.
        const auto takeReceived = [uart]() -> Int {
            return (uart->ReadLsr() & 0x01) ? Int(uart->ReadRbr()) : Int(-1);
        };
        // A byte is always taken from the UART so that its receive condition clears; it is
        // dropped when the queue is full.
        const auto store = [uart](Int byte) {
            if (!uart->rxQueue->IsFull()) uart->rxQueue->Enqueue(std::uint8_t(byte));
        };
        for (Int cause = InterruptCause(*uart); cause != CauseNone; cause = InterruptCause(*uart)) {
            disable();
            switch (cause) {
                case CauseRingEnd:
                    uart->ringHandler();
                    break;
                case CauseLinesLow:
                    uart->carrierLossHandler();
                    break;
                case CauseTxReady:
                    if (uart->txQueue->IsEmpty()) {
                        uart->SetTxEmptyInterrupt(false);
                    } else {
                        const int burst = uart->fifoEnabled ? kFifoBurst : 1;
                        for (int i = 0; i < burst && !uart->txQueue->IsEmpty(); ++i) {
                            uart->WriteThr(std::uint8_t(uart->txQueue->Dequeue()));
                        }
                    }
                    break;
                case CauseRxData: {
                    const Int byte = takeReceived();
                    if (byte >= 0) store(byte);
                    break;
                }
                case CauseRxTimeout:
                    for (int i = 0; i < kFifoBurst; ++i) {
                        const Int byte = takeReceived();
                        if (byte < 0) break;
                        store(byte);
                    }
                    break;
                default:
                    break;
            }
        }
    }
    enable();
    outp(kPicCommand, kEndOfInterrupt);
}

void UartIsr1() {
    UartService(0);
}
void UartIsr2() {
    UartService(1);
}
void UartIsr3() {
    UartService(2);
}
void UartIsr4() {
    UartService(3);
}
