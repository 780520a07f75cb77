#pragma once

#include "Resource.h"

#include <Outside/Mfc/AfxWin.h>

#include <string>

// The About box (template 181): the program's version, the maker's texts and the link to
// its web site, on white.
class CDlgAbout : public CDialogEx {
public:
    static constexpr UINT IDD = IDD_ABOUTBOX;

    CDlgAbout() : CDialogEx(IDD) {}
    ~CDlgAbout() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // A string's "%i" (and "%d") filled in order from the numbers; "%%" is a percent sign,
    // anything else is kept as it stands. The string comes from resources, so it is
    // never handed to a printf-style formatter.
    static CString FormatNumbers(const CString& format, int first, int second);
    // The major and minor numbers of the running program's version block; false when
    // there is none.
    static bool ReadProgramVersion(int& major, int& minor);

    CMFCLinkCtrl m_link;

private:
    HBITMAP m_banner = nullptr;
    HBITMAP m_mark = nullptr;
};
