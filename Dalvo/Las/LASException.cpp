#include "LASException.h"

#include <cstdio>

void LogException(const LASException& exception) noexcept {
    std::FILE* log = std::fopen("LOGFile.log", "a");
    if (log == nullptr)
        return;
    std::fprintf(log, "%s \n", exception.GetMessage());
    std::fclose(log);
}
