/*
 * Edits copies of two application settings and writes them back only in OnOK, so cancelling drops
 * the changes. The constructor takes the copies, OnInitDialog shows them, and OnChange and
 * OnTemporaryFiles alter them as the user works. Without an application the dialog starts from its
 * defaults and stores nothing.
 */
#include "DlgSettings.h"

#include "DalvoApp.h"

#include <Outside/Com/ComBase.h>
#include <Outside/Shell/ShlObj.h>

BEGIN_MESSAGE_MAP(CDlgSettings, CDialogEx)
ON_COMMAND(IDC_SETTINGS_CHANGE, OnChange)
ON_COMMAND(IDC_SETTINGS_TEMPORARY, OnTemporaryFiles)
END_MESSAGE_MAP()

CDlgSettings::CDlgSettings(CDalvoApp* app) : CDialogEx(IDD), m_pApp(app) {
    if (app != nullptr) {
        m_decompressPath = app->m_decompressPath;
        m_temporaryFiles = app->m_temporaryFiles;
    }
}

BOOL CDlgSettings::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetDlgItemTextW(m_hWnd, IDC_SETTINGS_FOLDER, CString::FromUtf8(m_decompressPath));
    CheckDlgButton(m_hWnd, IDC_SETTINGS_TEMPORARY, m_temporaryFiles != 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CDlgSettings::OnChange() {
    CString title;
    title.LoadString(IDS_TEMPORARY_LOCATION);
    BROWSEINFOW info{};
    info.hwndOwner = m_hWnd;
    info.lpszTitle = title;
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (list == nullptr)
        return;
    WCHAR path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(list, path)) {
        m_decompressPath = CString(path).ToUtf8();
        SetDlgItemTextW(m_hWnd, IDC_SETTINGS_FOLDER, path);
    }
    // The shell allocates the item list and leaves it to the caller to free, also when it has no
    // file system path and the folder stays as it was.
    CoTaskMemFree(list);
}

void CDlgSettings::OnTemporaryFiles() {
    m_temporaryFiles = IsDlgButtonChecked(m_hWnd, IDC_SETTINGS_TEMPORARY) == BST_CHECKED ? 1 : 0;
}

void CDlgSettings::OnOK() {
    if (m_pApp != nullptr) {
        m_pApp->m_decompressPath = m_decompressPath;
        m_pApp->m_temporaryFiles = m_temporaryFiles;
    }
    CDialogEx::OnOK();
}
