// The console: keys from standard input, without echo and without waiting. On a terminal it
// switches to raw mode on first use and puts the mode back on every way out (normal exit,
// fatal error, signal). A pipe works too; end of input means no key is waiting.
#pragma once
#include <chrono>

namespace host {

class Console {
  public:
    // keepSignals: whether Ctrl-C typed at the terminal still raises SIGINT (the OS/2 program)
    // or arrives as the key 03h (the DOS program, whose DOS handles it).
    static Console& Get(bool keepSignals = true);
    bool KeyWaiting();
    int ReadKey();  // the next key byte, or -1 when none is waiting
    // Rests until a key is waiting or the time-out passes; true when a key is waiting.
    bool WaitKey(std::chrono::microseconds timeout);
    // The descriptor that turns readable when a key comes, for a caller that waits on more
    // than the console; -1 when a key is already waiting or none can come (end of input).
    int KeyFd();
    // True once the input has ended and no key read ahead is left: no key can ever come.
    // Looks for the end without waiting.
    bool InputEnded();
};

}  // namespace host
