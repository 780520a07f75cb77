#include "DalvoApp.h"

#include "MainFrm.h"
#include "Resource.h"

#include <Common/ProgramFolder.h>
#include <Common/ProgramLog.h>

#include <Core/MemoryBound.h>
#include <Core/StringFunctions.h>
#include <Las/LasFileProblem.h>
#include <Outside/Resources/Resources.h>
#include <Outside/Shell/ShlObj.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

constexpr LPCTSTR Settings = u"Settings";

// The recent-file list's size and the display length of its names.
constexpr UINT RecentFiles = 7;

// The text after the last "." (all of it without one), in lower case.
std::string LowerExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return Core::ToLower(dot == std::string::npos ? path : path.substr(dot + 1));
}

// Makes the folder (and its parents) for this user only; a failure is not reported.
void MakePrivateFolder(const std::string& folder) {
    std::error_code error;
    if (std::filesystem::exists(folder, error))
        return;
    std::filesystem::create_directories(folder, error);
    if (!error)
        ::chmod(folder.c_str(), 0700);
}

} // namespace

std::string CDalvoApp::GetProgramFolder() { return Dalvo::ProgramFolder(); }

std::string CDalvoApp::LanguageFilePath() { return GetProgramFolder() + "/Slo/Dalvoslo.dll"; }

std::string CDalvoApp::DefaultDecompressPath() {
    WCHAR folder[MAX_PATH] = {};
    if (SUCCEEDED(
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return CString(folder).ToUtf8() + "/Dalvo";
    // No data folder: one of this user's own in the temporary folder.
    const char* temporary = std::getenv("TMPDIR");
    const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    return base + "/Dalvo-" + std::to_string(::getuid());
}

BOOL CDalvoApp::InitInstance() {
    // 1-2: the common controls need nothing here; the settings live under "Halvern".
    SetRegistryKey(u"Halvern");
    // 3: the language resources, read as data from beside the program.
    m_language = static_cast<std::int32_t>(GetProfileInt(Settings, u"Language", ID_LANGUAGE_ENG));
    if (m_language == static_cast<std::int32_t>(ID_LANGUAGE_SLO)) {
        const CString path = CString::FromUtf8(LanguageFilePath());
        m_hLanguage = reinterpret_cast<HINSTANCE>(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (m_hLanguage != nullptr)
            AfxSetResourceHandle(m_hLanguage);
    }
    // 4: the log starts anew.
    Dalvo::StartLog();
    // 5-7.
    if (!CWinAppEx::InitInstance())
        return FALSE;
    if (!AfxOleInit()) {
        AfxMessageBox(IDS_OLE_INIT_FAILED, MB_OK);
        return FALSE;
    }
    AfxEnableControlContainer();
    EnableTaskbarInteraction(FALSE);
    InitContextMenuManager();
    InitKeyboardManager();
    InitTooltipManager();
    // 8: the main frame; its load reads the settings (LoadCustomState).
    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
        m_pMainWnd = nullptr;
        if (frame->m_hWnd != nullptr)
            frame->DestroyWindow();
        else
            delete frame;
        return FALSE;
    }
    // 9.
    frame->ShowWindow(SW_SHOWMAXIMIZED);
    frame->UpdateWindow();
    // The libraries would read a bad memory share as half of the memory: it is said, and
    // the program ends.
    if (std::string problem = Core::MemoryBoundVariableProblem(); !problem.empty()) {
        // The box takes lines as they come: the variable's name ends the first.
        const std::string name = Core::MemoryBoundVariable;
        if (const std::size_t at = problem.find(name + " "); at != std::string::npos)
            problem[at + name.size()] = '\n';
        frame->ShowErrorMessage(CString::FromUtf8(problem));
        return FALSE;
    }
    // A view without its point program shows no points: the user is told which shader
    // failed and why, and no file is opened.
    if (const std::string& error = frame->m_wndView.m_gl.shaderError; !error.empty()) {
        frame->ShowErrorMessage(
            CString::FromUtf8("The point shaders could not be loaded, so Dalvo cannot show points.\n\n" + error));
        return TRUE;
    }
    // 10; 11 (the jump list) has nothing to do here.
    OpenCommandLineFile();
    return TRUE;
}

void CDalvoApp::OpenCommandLineFile() {
    if (m_arguments.size() != 1)
        return;
    const std::string& argument = m_arguments.front();
    // Compressed LAS is said to be not read, with how to decompress it.
    if (LowerExtension(argument) == "laz") {
        if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd))
            frame->ShowErrorMessage(CString::FromUtf8(argument + "\n\n" + LasFileProblem::CompressedText(argument)));
        return;
    }
    if (LowerExtension(argument) != "las")
        return;
    std::error_code error;
    if (!std::filesystem::exists(argument, error)) {
        // The box comes before the first idle pass: the frame's elements show the commands'
        // states (the bars shown, the locator on) while it is up, not their first defaults.
        if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd); frame != nullptr && frame->m_hWnd != nullptr)
            frame->OnUpdateFrameElements();
        // The file named, as every other refusal names it.
        CString text;
        text.LoadString(IDS_FILE_DOES_NOT_EXIST);
        AfxMessageBox(CString::FromUtf8(argument + "\n\n") + text, MB_OK);
        return;
    }
    const std::filesystem::path full = std::filesystem::absolute(argument, error);
    AddToRecentFileList(CString::FromUtf8(error ? argument : full.lexically_normal().string()));
    if (m_pMainWnd != nullptr)
        m_pMainWnd->SendMessage(WM_COMMAND, ID_FILE_MRU_FILE1);
}

void CDalvoApp::LoadCustomState() {
    LoadStdProfileSettings(RecentFiles);
    m_decompressPath = GetProfileString(Settings, u"DecompressPath", u"").ToUtf8();
    if (m_decompressPath.empty()) {
        m_decompressPath = DefaultDecompressPath();
        MakePrivateFolder(m_decompressPath);
    }
    m_temporaryFiles = GetProfileInt(Settings, u"TemporaryFiles", 0) != 0 ? 1 : 0;
    m_language = static_cast<std::int32_t>(GetProfileInt(Settings, u"Language", ID_LANGUAGE_ENG));
    m_applicationLook = static_cast<std::int32_t>(GetProfileInt(Settings, u"ApplicationLook", 219));
    m_drawingPoints = static_cast<std::int32_t>(GetProfileInt(Settings, u"DrawingPoints", 5000000));
    m_loadingPoints = static_cast<std::int32_t>(GetProfileInt(Settings, u"LoadingPoints", 10000000));
}

void CDalvoApp::SaveCustomState() {
    WriteProfileString(Settings, u"DecompressPath", CString::FromUtf8(m_decompressPath));
    WriteProfileInt(Settings, u"TemporaryFiles", m_temporaryFiles);
    WriteProfileInt(Settings, u"Language", m_language);
    WriteProfileInt(Settings, u"DrawingPoints", m_drawingPoints);
    WriteProfileInt(Settings, u"LoadingPoints", m_loadingPoints);
    if (m_pRecentFileList != nullptr)
        m_pRecentFileList->WriteList();
}

BOOL CDalvoApp::OnIdle(LONG count) {
    // The first idle pass repaints the view: a frame follows every burst of input. The second
    // pass comes after that frame's paint; a repaint there would draw the same frame again.
    if (count == 0 && m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr)
        m_pMainWnd->Invalidate(TRUE);
    return CWinAppEx::OnIdle(count);
}

int CDalvoApp::ExitInstance() {
    if (m_hLanguage != nullptr) {
        AfxSetResourceHandle(m_hInstance);
        FreeLibrary(reinterpret_cast<HMODULE>(m_hLanguage));
        m_hLanguage = nullptr;
    }
    return CWinAppEx::ExitInstance();
}
