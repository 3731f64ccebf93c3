// The runtime's entry: the program gets its full path as argv[0], as on the real system.
#include "platform/os2/os2.h"

int main(int argc, char* argv[]) { return ProgramEntry(argc, argv); }
