// Module and thread state, run-time classes and strings.

#include <Outside/Mfc/AfxWin.h>

#include <Core/Utf.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

AFX_MODULE_STATE& ProgramState() {
    static AFX_MODULE_STATE state(false);
    return state;
}

thread_local AFX_MODULE_STATE* t_current = nullptr;

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
std::map<HINSTANCE, AFX_MODULE_STATE*>& Registry() {
    static std::map<HINSTANCE, AFX_MODULE_STATE*> modules;
    return modules;
}

} // namespace

AFX_MODULE_STATE::AFX_MODULE_STATE(bool dll) : m_bDLL(dll ? TRUE : FALSE) {
    if (!dll) {
        m_hCurrentInstanceHandle = reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
        m_hCurrentResourceHandle = m_hCurrentInstanceHandle;
    }
}

AFX_MODULE_STATE* AfxGetAppModuleState() { return &ProgramState(); }

AFX_MODULE_STATE* AfxGetModuleState() { return t_current != nullptr ? t_current : &ProgramState(); }

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state) {
    AFX_MODULE_STATE* previous = AfxGetModuleState();
    t_current = state;
    return previous;
}

void AfxRegisterModuleState(AFX_MODULE_STATE* state) {
    if (state == nullptr)
        return;
    std::lock_guard guard(RegistryLock());
    Registry()[state->m_hCurrentInstanceHandle] = state;
}

AFX_MODULE_STATE* AfxFindModuleState(HINSTANCE instance) {
    std::lock_guard guard(RegistryLock());
    auto found = Registry().find(instance);
    return found != Registry().end() ? found->second : nullptr;
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : m_pPrevModuleState(AfxSetModuleState(state)) {}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { AfxSetModuleState(m_pPrevModuleState); }

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }
HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }
void AfxSetResourceHandle(HINSTANCE instance) { AfxGetModuleState()->m_hCurrentResourceHandle = instance; }

void AfxThrowResourceException() { throw CException(u"A resource could not be found or made"); }

// Run-time classes.

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr; }

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* at = this; at != nullptr;
         at = at->m_pfnGetBaseClass != nullptr ? at->m_pfnGetBaseClass() : nullptr) {
        if (at == base)
            return true;
    }
    return false;
}

CRuntimeClass* CObject::GetThisClass() {
    static CRuntimeClass record{"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
    return &record;
}
CRuntimeClass* CObject::GetRuntimeClass() const { return CObject::GetThisClass(); }
bool CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

// Strings.

namespace {
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
} // namespace

int CString::CompareNoCase(const TCHAR* other) const {
    std::u16string_view b(other != nullptr ? other : u"");
    for (size_t i = 0; i < m_text.size() && i < b.size(); ++i) {
        const char16_t x = Lower(m_text[i]);
        const char16_t y = Lower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return m_text.size() == b.size() ? 0 : (m_text.size() < b.size() ? -1 : 1);
}

int CString::Find(TCHAR c, int start) const {
    if (start < 0 || start > GetLength())
        return -1;
    const size_t at = m_text.find(c, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const TCHAR* text, int start) const {
    if (start < 0 || start > GetLength() || text == nullptr)
        return -1;
    const size_t at = m_text.find(text, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const { return CString(m_text.substr(0, static_cast<size_t>(std::max(count, 0)))); }

CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    if (count < 0)
        return CString(m_text.substr(static_cast<size_t>(first)));
    return CString(m_text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(m_text.size() - static_cast<size_t>(count)));
}

CString& CString::Trim() {
    size_t first = 0;
    while (first < m_text.size() && Blank(m_text[first]))
        ++first;
    size_t last = m_text.size();
    while (last > first && Blank(m_text[last - 1]))
        --last;
    m_text = m_text.substr(first, last - first);
    return *this;
}

void CString::MakeUpper() { std::transform(m_text.begin(), m_text.end(), m_text.begin(), Upper); }
void CString::MakeLower() { std::transform(m_text.begin(), m_text.end(), m_text.begin(), Lower); }

bool CString::LoadString(UINT id) { return LoadString(AfxGetResourceHandle(), id); }

bool CString::LoadString(HINSTANCE instance, UINT id) {
    const TCHAR* text = nullptr;
    const int length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr)
        return false;
    m_text.assign(text, static_cast<size_t>(length));
    return true;
}

CString CString::FromUtf8(std::string_view text) { return CString(Core::Utf::ToUtf16(text)); }

std::string CString::ToUtf8() const { return Core::Utf::ToUtf8(m_text); }
