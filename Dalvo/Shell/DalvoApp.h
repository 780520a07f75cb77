#pragma once

#include <Outside/Mfc/AfxControlBars.h>

#include <cstdint>
#include <string>
#include <vector>

// Dalvo's application object: start-up, the six settings (read and written by the parts
// that use them), the language resources, the idle step and shut-down.
class CDalvoApp : public CWinAppEx {
public:
    CDalvoApp() = default;

    // The program's arguments after its name, as the entry received them.
    void SetArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;
    void LoadCustomState() override;
    void SaveCustomState() override;

    // The folder the program file lies in (without a trailing separator).
    static std::string GetProgramFolder();
    // The folder of unpacked archive members and working copies when none is stored: the
    // user's data folder + "/Dalvo" (per user, never shared between users).
    static std::string DefaultDecompressPath();
    // The Slovenian resources beside the program, read as data.
    static std::string LanguageFilePath();

    std::string m_decompressPath;
    std::int32_t m_temporaryFiles = 0;
    std::int32_t m_language = 190;
    std::int32_t m_applicationLook = 219;
    std::int32_t m_drawingPoints = 5000000;
    std::int32_t m_loadingPoints = 10000000;
    // The language resources, or none (the program's own English ones).
    HINSTANCE m_hLanguage = nullptr;

protected:
    // Step 10 of the start-up: exactly one argument, a LAS file, opens.
    void OpenCommandLineFile();

private:
    std::vector<std::string> m_arguments;
};
