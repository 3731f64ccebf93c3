// The serial driver interface. Every serial back end derives from it; the device-independent
// operations have bodies here, built only on the device operations. The order of the virtual
// operations is fixed: drivers and the port rely on it.
#pragma once
#include <cstdarg>

#include "support/types.h"

class CommDriver {
  public:
    explicit CommDriver(int translate);
    CommDriver(const CommDriver&) = delete;
    CommDriver& operator=(const CommDriver&) = delete;

    virtual ~CommDriver();                                      // 0
    virtual void SetBaudRate(Long rate) = 0;                    // 1
    virtual Long GetBaudRate() = 0;                             // 2
    virtual void SetSpeed(Long rate);                           // 3
    virtual Long GetSpeed();                                    // 4
    virtual void SetParity(int code) = 0;                       // 5
    virtual int GetParity() = 0;                                // 6
    virtual void SetStopBits(int n) = 0;                        // 7
    virtual int GetStopBits() = 0;                              // 8
    virtual void SetDataBits(int n) = 0;                        // 9
    virtual int GetDataBits() = 0;                              // 10
    virtual void SetWordLength(int n);                          // 11
    virtual int GetWordLength();                                // 12
    virtual void FlushInput() = 0;                              // 13
    virtual void DrainOutput() = 0;                             // 14
    virtual void FlushOutput() = 0;                             // 15
    virtual int CarrierDetect() = 0;                            // 16
    virtual void RaiseDTR() = 0;                                // 17
    virtual void DropDTR() = 0;                                 // 18
    virtual void Delay(int ms);                                 // 19
    virtual void SendBreak(int ms);                             // 20
    virtual void SetCarrierLossHandler(void (*handler)()) = 0;  // 21
    virtual void SetRingHandler(void (*handler)()) = 0;         // 22
    virtual int InputEmpty() = 0;                               // 23
    virtual int InputCount() = 0;                               // 24
    virtual int InputFillAtMost(double fraction) = 0;           // 25
    virtual int OutputEmpty() = 0;                              // 26
    virtual int OutputStatus() = 0;                             // 27
    virtual void BreakOn() = 0;                                 // 28
    virtual void BreakOff() = 0;                                // 29
    virtual int GetDTR() = 0;                                   // 30
    virtual void SetDTR(int on) = 0;                            // 31
    virtual int ReadByte() = 0;                                 // 32
    virtual void WriteByte(int c) = 0;                          // 33
    virtual void Put(char c);                                   // 34
    virtual void Put(const char* s);                            // 35
    virtual int Write(const void* buf, int count);              // 36
    // Typed raw output: the value's bytes in memory order, low byte first, as many as the
    // program's type holds (int and unsigned: 2 bytes on DOS, 4 on OS/2; long 4 on both).
    virtual int Write(char c);                            // 37
    virtual int Write(const char* s);                     // 38
    virtual int Write(int value);                         // 39
    virtual int Write(unsigned value);                    // 40
    virtual int Write(long value);                        // 41
    virtual int Write(float value);                       // 42
    virtual int Write(double value);                      // 43
    virtual int Read(void* buf, int count, int timeout);  // 44
    virtual int Read(char& c, int timeout);               // 45
    virtual int Read(int& value, int timeout);            // 46
    virtual int Read(unsigned& value, int timeout);       // 47
    virtual int Read(long& value, int timeout);           // 48
    virtual int Read(float& value, int timeout);          // 49
    virtual int Read(double& value, int timeout);         // 50
    virtual int Get(char* c, int timeout);                // 51
    virtual int Printf(const char* format, ...);          // 52
    // Nonzero when the line shows no modem signal at all (no carrier, DSR, CTS or ring): the
    // modem, or the line to it, is gone and nothing more can come. Appended after the fixed
    // operations; a driver that cannot tell answers 0.
    virtual int LineGone();  // 53

    // The polled block read behind the default Read; the port calls it to bypass an override.
    int ReadTimed(void* buf, int count, int timeout);
    // Printf's body for callers that already hold a va_list (the port hands its own on).
    int VPrintf(const char* format, std::va_list args);

  protected:
    int translate;
    int pendingLF;
};
