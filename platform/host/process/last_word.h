// The cause of a failed run, said last. A stand-in often sees the cause first (a line that
// cannot be had, a clock that refuses a setting) and the program then ends with a message of
// its own that names only the effect ("OS2Comm::OpenPortHandle cannot open specified port of
// COM1", "Uart error:  unable to reset IER"). The journal shows a run's last line, so a run
// that fails says its cause again at the end.
#pragma once
#include <string>

namespace host {

// Puts line on standard error now, and once more as the process's last line when it exits
// with a status other than 0 (the shutdown's last phase). The latest cause is the one said.
void SayCause(const std::string& line);

// For a cause the program ends on at once, with nothing of its own to say (a refusal at its
// start): said once, only as the process's last line, when it exits with a status other than
// 0. A cause given to SayCause afterwards takes its place, and this one is said first.
void SayCauseAtExit(const std::string& line);

}  // namespace host
