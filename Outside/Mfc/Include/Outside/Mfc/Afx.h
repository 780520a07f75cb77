#pragma once

// The object model of the application framework: run-time classes, strings, module and
// thread state. Unicode only: TCHAR is char16_t.

#include <Outside/Resources/Resources.h>
#include <Outside/User/User.h>

#include <string>
#include <string_view>

#define AFX_API __attribute__((visibility("default")))

typedef char16_t TCHAR;
typedef const TCHAR* LPCTSTR;
typedef TCHAR* LPTSTR;
#define _T(x) u##x

class CObject;
class CWinApp;
class CWnd;
struct CHandleMaps;

// A class's run-time record: its name, size, schema (0xFFFF: not serialised), creation
// function (null unless dynamically creatable) and base.
struct AFX_API CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    unsigned int m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* (*m_pfnGetBaseClass)();

    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(name) (name::GetThisClass())

#define DECLARE_DYNAMIC(name)                                                                                          \
public:                                                                                                                \
    static CRuntimeClass* GetThisClass();                                                                              \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(name)                                                                                        \
    DECLARE_DYNAMIC(name)                                                                                              \
    static CObject* CreateObject();

#define ZR_AFX_RUNTIME(name, base, create)                                                                             \
    CRuntimeClass* name::GetThisClass() {                                                                              \
        static CRuntimeClass record{#name, static_cast<int>(sizeof(name)), 0xFFFF, create, &base::GetThisClass};       \
        return &record;                                                                                                \
    }                                                                                                                  \
    CRuntimeClass* name::GetRuntimeClass() const { return name::GetThisClass(); }

#define IMPLEMENT_DYNAMIC(name, base) ZR_AFX_RUNTIME(name, base, nullptr)
#define IMPLEMENT_DYNCREATE(name, base)                                                                                \
    CObject* name::CreateObject() { return new name; }                                                                 \
    ZR_AFX_RUNTIME(name, base, &name::CreateObject)

class AFX_API CObject {
public:
    virtual ~CObject() = default;
    static CRuntimeClass* GetThisClass();
    virtual CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* runtimeClass) const;

protected:
    CObject() = default;
};

// A UTF-16 text.
class AFX_API CString {
public:
    CString() = default;
    CString(const TCHAR* text) : m_text(text != nullptr ? text : u"") {}
    CString(const TCHAR* text, int length) : m_text(text, static_cast<size_t>(length)) {}
    CString(std::u16string text) : m_text(std::move(text)) {}
    CString(std::u16string_view text) : m_text(text) {}
    CString(TCHAR c, int count = 1) : m_text(static_cast<size_t>(count), c) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const TCHAR* GetString() const { return m_text.c_str(); }
    operator const TCHAR*() const { return m_text.c_str(); }
    TCHAR GetAt(int index) const { return m_text.at(static_cast<size_t>(index)); }
    TCHAR operator[](int index) const { return GetAt(index); }
    const std::u16string& Str() const { return m_text; }

    CString& operator=(const TCHAR* text) {
        m_text = text != nullptr ? text : u"";
        return *this;
    }
    CString& operator+=(const CString& other) {
        m_text += other.m_text;
        return *this;
    }
    CString& operator+=(TCHAR c) {
        m_text += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const TCHAR* b) { return a.m_text == (b != nullptr ? b : u""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

    int Compare(const TCHAR* other) const { return m_text.compare(other != nullptr ? other : u""); }
    int CompareNoCase(const TCHAR* other) const;
    int Find(TCHAR c, int start = 0) const;
    int Find(const TCHAR* text, int start = 0) const;
    CString Left(int count) const;
    CString Mid(int first, int count = -1) const;
    CString Right(int count) const;
    CString& Trim();
    void MakeUpper();
    void MakeLower();
    // A string of the current resource module's string table; false when it has none.
    bool LoadString(UINT id);
    bool LoadString(HINSTANCE instance, UINT id);
    // From and to UTF-8.
    static CString FromUtf8(std::string_view text);
    std::string ToUtf8() const;

private:
    std::u16string m_text;
};

// What the framework keeps per module: its application, instance and resource handles.
struct AFX_API AFX_MODULE_STATE {
    explicit AFX_MODULE_STATE(bool dll);
    CWinApp* m_pCurrentWinApp = nullptr;
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    LPCTSTR m_lpszCurrentAppName = nullptr;
    BOOL m_bDLL = FALSE;
};

// The current module state of the calling thread (the program's own until switched).
AFX_API AFX_MODULE_STATE* AfxGetModuleState();
AFX_API AFX_MODULE_STATE* AfxGetAppModuleState();
// Sets the calling thread's module state and gives the one it replaces.
AFX_API AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state);
// The state of the module that calls it: every module links Outside.Mfc.Module, which
// defines it for that module alone.
__attribute__((visibility("hidden"))) AFX_MODULE_STATE* AfxGetStaticModuleState();
// Registers a module's state under its instance handle (Outside.Mfc.Module does it).
AFX_API void AfxRegisterModuleState(AFX_MODULE_STATE* state);
AFX_API AFX_MODULE_STATE* AfxFindModuleState(HINSTANCE instance);

// Switches the thread to a module state for a scope; the old one comes back on every exit,
// exceptions included.
struct AFX_API AFX_MAINTAIN_STATE2 {
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevModuleState;
};
typedef AFX_MAINTAIN_STATE2 AFX_MAINTAIN_STATE;
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE2 _ctlState(state)

AFX_API CWinApp* AfxGetApp();
AFX_API HINSTANCE AfxGetInstanceHandle();
AFX_API HINSTANCE AfxGetResourceHandle();
AFX_API void AfxSetResourceHandle(HINSTANCE instance);

// A failure the framework raises (a window that cannot be made, a resource not found).
class AFX_API CException : public CObject {
public:
    explicit CException(CString message) : m_message(std::move(message)) {}
    const CString& GetMessage() const { return m_message; }

private:
    CString m_message;
};
[[noreturn]] AFX_API void AfxThrowResourceException();
