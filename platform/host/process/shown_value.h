// A setting's value as a message shows it: on one line, with no byte that a terminal would act
// on, so that a value holding a newline or an escape sequence neither splits the message nor
// colours the terminal.
#pragma once
#include <string>

namespace host {

// Control bytes and DEL as C escapes (\n, \r, \t, \e, else \xHH); every other byte as it is.
std::string ShownValue(const std::string& text);

}  // namespace host
