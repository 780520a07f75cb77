#pragma once

// Text conversions between the system code page and UTF-16: the code page here is UTF-8.

#include <Outside/Mfc/Afx.h>

#include <string>

class CA2T {
public:
    explicit CA2T(const char* text) : m_text(CString::FromUtf8(text != nullptr ? text : "")) {}
    operator LPCTSTR() const { return m_text.GetString(); }
    LPCTSTR m_psz() const { return m_text.GetString(); }

private:
    CString m_text;
};

class CT2A {
public:
    explicit CT2A(LPCTSTR text) : m_text(CString(text).ToUtf8()) {}
    operator const char*() const { return m_text.c_str(); }
    operator char*() { return m_text.data(); }

private:
    std::string m_text;
};

typedef CA2T CA2W;
typedef CT2A CW2A;
