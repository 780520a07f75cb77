/*
 * Fills the About box as it opens. The version numbers come from the running program's own version
 * block and are set into a resource string, while the other texts, the link and two bitmaps are
 * loaded from the current resources. The dialog keeps the bitmaps from then until its destructor
 * deletes them.
 */
#include "DlgAbout.h"

#include <Outside/Resources/WinVer.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

CString StringOf(UINT id) {
    CString text;
    if (!text.LoadString(id))
        return CString();
    return text;
}

std::string ProgramPath() {
    char path[4096];
    // readlink writes no terminating zero, so the text is built from the returned length; a
    // failure (-1) gives an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

CDlgAbout::~CDlgAbout() {
    // The picture controls only display the bitmaps sent to them, so deleting them is left to the
    // dialog.
    if (m_banner != nullptr)
        DeleteObject(m_banner);
    if (m_mark != nullptr)
        DeleteObject(m_mark);
}

void CDlgAbout::DoDataExchange(CDataExchange* dx) {
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, IDC_ABOUT_LINK, m_link);
}

CString CDlgAbout::FormatNumbers(const CString& format, int first, int second) {
    const std::u16string text(format.GetString(), static_cast<std::size_t>(format.GetLength()));
    std::u16string out;
    const int numbers[2] = {first, second};
    int used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size()) {
            const char16_t next = text[i + 1];
            if (next == u'%') {
                out.push_back(u'%');
                // This skips the second character of the pair, so "%%i" comes out as the text "%i"
                // and uses up no number.
                ++i;
                continue;
            }
            // With both numbers used, a further "%i" falls through and is copied as text:
            // "%i.%i.%i" with 2 and 5 gives "2.5.%i".
            if ((next == u'i' || next == u'd') && used < 2) {
                const std::string number = std::to_string(numbers[used++]);
                out.append(number.begin(), number.end());
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return CString(out.c_str());
}

bool CDlgAbout::ReadProgramVersion(int& major, int& minor) {
    const CString program = CString::FromUtf8(ProgramPath());
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &handle);
    if (size == 0)
        return false;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(program, handle, size, block.data()))
        return false;
    // VerQueryValueW returns a pointer into block, so the fields must be read while block still
    // exists.
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // The high word is the major number and the low word the minor: 0x00020005 gives 2 and 5. Both
    // outputs are left untouched on every failing path above.
    major = static_cast<int>(fixed->dwFileVersionMS >> 16);
    minor = static_cast<int>(fixed->dwFileVersionMS & 0xFFFF);
    return true;
}

BOOL CDlgAbout::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetBackgroundColor(RGB(255, 255, 255));
    int major = 0, minor = 0;
    if (ReadProgramVersion(major, minor))
        SetDlgItemTextW(m_hWnd, IDC_ABOUT_VERSION, FormatNumbers(StringOf(IDC_ABOUT_VERSION), major, minor));
    for (UINT id :
         {IDC_ABOUT_RIGHTS, IDC_ABOUT_DESCRIPTION, IDC_ABOUT_ORGANISATION, IDC_ABOUT_ADDRESS, IDC_ABOUT_CONTACT})
        SetDlgItemTextW(m_hWnd, static_cast<int>(id), StringOf(id));
    const CString address = StringOf(IDS_WEB_ADDRESS);
    m_link.SetURL(address);
    m_link.SetTooltip(address);
    m_link.SetWindowText(address);
    SetWindowText(StringOf(IDD_ABOUTBOX));
    HINSTANCE resources = AfxGetResourceHandle();
    m_banner = LoadBitmapW(resources, MAKEINTRESOURCEW(IDB_ABOUT_BANNER));
    m_mark = LoadBitmapW(resources, MAKEINTRESOURCEW(IDB_ABOUT_MARK));
    SendDlgItemMessageW(m_hWnd, IDC_ABOUT_BANNER, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_banner));
    SendDlgItemMessageW(m_hWnd, IDC_ABOUT_MARK, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_mark));
    // The focus starts on Close, not on the link: Return closes the box, as it does every box.
    if (HWND close = ::GetDlgItem(m_hWnd, IDOK)) {
        ::SetFocus(close);
        // FALSE keeps the focus just set; after TRUE the dialog manager would move it to its
        // default control.
        return FALSE;
    }
    return TRUE;
}
