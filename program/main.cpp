#include <cstdio>

#if defined(TELETICK_DOS)
#include "platform/pc/dos.h"
#else
#include "platform/os2/os2.h"
#endif

int ProgramEntry(int, char*[]) { return 1; }
