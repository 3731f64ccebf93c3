#include "program/log.h"

#include "support/error.h"

Log::~Log() {
    Close();
}

void Log::Open(const char* path) {
    Close();
    file = std::fopen(path, "ab");
    if (!file) {
        isOpen = false;
        Error("Log::Open failed", " ", "\n", 0);
        return;
    }
    isOpen = true;
    isActive = true;
    ownsFile = true;
}

int Log::Put(int byte) {
    if (isOpen && isActive && byte >= 0 && byte <= 255) std::fputc(byte, file);
    return byte;
}

void Log::Close() {
    if (file && ownsFile) {
        std::fclose(file);
        file = nullptr;
    }
    isOpen = false;
    isActive = false;
}
