#pragma once

// The common file dialogs over the shell's IFileDialog.

#include <Outside/Mfc/AfxWin.h>

#include <vector>

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
#define FNERR_BUFFERTOOSMALL 0x3003

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile; // the chosen names: a path, or with several the folder and then each name, NUL-separated
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
} OPENFILENAMEW;

typedef void* POSITION;

class AFX_API CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // The filter is "text|pattern|text|pattern||"-style; a default extension has no dot.
    explicit CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension = nullptr, LPCTSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                         CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);
    ~CFileDialog() override;
    // IDOK, or IDCANCEL (cancelled, or the names do not fit m_ofn.nMaxFile).
    INT_PTR DoModal() override;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFolderPath() const;
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& position) const;
    // The filters the dialog was given, as (text, pattern) pairs.
    int GetFilterCount() const { return static_cast<int>(m_filters.size()); }
    CString GetFilterText(int index) const;
    CString GetFilterPattern(int index) const;
    // Extended error of the last DoModal (FNERR_BUFFERTOOSMALL), 0 otherwise.
    DWORD GetLastError() const { return m_error; }
    OPENFILENAMEW m_ofn{};

private:
    BOOL m_open;
    CString m_defaultExtension;
    CString m_fileName;
    CString m_filter;
    std::vector<std::pair<CString, CString>> m_filters;
    std::vector<CString> m_results;
    std::u16string m_buffer;
    DWORD m_error = 0;
};

extern "C" AFX_API DWORD CommDlgExtendedError(void);
