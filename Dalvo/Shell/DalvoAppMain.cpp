// The program dalvo: the one application object and the entry.

#include "DalvoApp.h"

#include <string>
#include <vector>

CDalvoApp theApp;

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    theApp.SetArguments(std::move(arguments));
    if (!theApp.InitInstance()) {
        // A failed start never reaches Run, so the clean-up happens here: a late failure can leave
        // the main window open, and ExitInstance frees the language library.
        if (theApp.m_pMainWnd != nullptr && theApp.m_pMainWnd->m_hWnd != nullptr)
            theApp.m_pMainWnd->DestroyWindow();
        theApp.ExitInstance();
        return 1;
    }
    return theApp.Run();
}
