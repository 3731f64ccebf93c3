// The millisecond counter behind QSV_MS_COUNT, shared with the keyboard's key times.
#pragma once
#include "platform/os2/os2.h"

namespace os2 {

ULONG MsCount();

}  // namespace os2
