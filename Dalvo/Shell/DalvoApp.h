#pragma once

#include <Outside/Mfc/AfxControlBars.h>

#include <cstdint>
#include <string>

// Dalvo's application object: the six settings, read and written by the parts that use them.
class CDalvoApp : public CWinAppEx {
public:
    CDalvoApp() = default;

    // The folder the program file lies in (without a trailing separator).
    static std::string GetProgramFolder();

    std::string m_decompressPath;
    std::int32_t m_temporaryFiles = 0;
    std::int32_t m_language = 190;
    std::int32_t m_applicationLook = 219;
    std::int32_t m_drawingPoints = 5000000;
    std::int32_t m_loadingPoints = 10000000;
};
