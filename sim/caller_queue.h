// What the far end wrote towards a caller that has gone. A pseudo-terminal keeps it in the
// device's input queue, which the caller's close does not empty, for the next caller to read
// first.
#pragma once
#include <string>

namespace sim {

// Empties the device's input queue. Only the device's side can: a flush on the master leaves
// it. False when the device cannot be opened.
bool DropUnread(const std::string& device);

}  // namespace sim
