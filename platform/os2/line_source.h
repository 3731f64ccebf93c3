// Where the stand-in gets the host line behind "COMn": host::OpenComLine, unless a test has
// put its own opener in place.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/host/lines/serial_line.h"

namespace os2 {

using LineOpener = std::function<std::unique_ptr<host::SerialLine>(int n, std::string* error)>;

// Test hook: an empty opener puts host::OpenComLine back. Either way the devices start
// afresh, with the control blocks they have before anybody set them.
void SetLineOpenerForTesting(LineOpener opener);

std::unique_ptr<host::SerialLine> OpenLine(int n, std::string* error);

}  // namespace os2
