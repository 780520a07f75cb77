/*
 * Class lookup tries objects registered in this process first and then a fixed table of server
 * libraries, which are loaded on demand; CoCreateInstance builds on that lookup by asking the
 * class object for a factory. The registrations are shared by all threads under one mutex, while
 * the apartment state belongs to the calling thread. Memory goes through malloc and free, and the
 * property functions rely on that pairing when they copy and clear texts. The last function turns
 * a double into a DECIMAL by way of its decimal digits.
 */
#include <Outside/Com/ComBase.h>
#include <Outside/Com/OleAuto.h>
#include <Outside/Com/PropIdl.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Registration {
    DWORD Cookie;
    CLSID Clsid;
    IUnknown* Object;
};

// Guards g_registered and g_nextCookie. It isn't recursive, so methods of registered objects are
// called outside it: they may come back into these functions.
std::mutex g_mutex;
std::vector<Registration> g_registered;
// Starts at 1, so a zeroed cookie doesn't match the first registrations.
DWORD g_nextCookie = 1;

// The in-process servers of the system's classes, by the library that serves them.
struct Server {
    CLSID Clsid;
    const char* Library;
};
constexpr Server Servers[] = {
    // CLSID_UIRibbonFramework {926749FA-2615-4987-8845-C33E65F2B957}
    {{0x926749fa, 0x2615, 0x4987, {0x88, 0x45, 0xc3, 0x3e, 0x65, 0xf2, 0xb9, 0x57}}, "libOutside.Ribbon.so"},
    // CLSID_UIRibbonImageFromBitmapFactory {0F7434B6-59B6-4250-999E-D168D6AE4293}
    {{0x0f7434b6, 0x59b6, 0x4250, {0x99, 0x9e, 0xd1, 0x68, 0xd6, 0xae, 0x42, 0x93}}, "libOutside.Ribbon.so"},
    // CLSID_FileOpenDialog {DC1C5A9C-E88A-4DDE-A5A1-60F82A20AEF7}
    {{0xdc1c5a9c, 0xe88a, 0x4dde, {0xa5, 0xa1, 0x60, 0xf8, 0x2a, 0x20, 0xae, 0xf7}}, "libOutside.Shell.so"},
    // CLSID_FileSaveDialog {C0B4E2F3-BA21-4773-8DBA-335EC946EB8B}
    {{0xc0b4e2f3, 0xba21, 0x4773, {0x8d, 0xba, 0x33, 0x5e, 0xc9, 0x46, 0xeb, 0x8b}}, "libOutside.Shell.so"},
};

// The library beside this one when the loader does not know it by name already.
void* OpenServer(const char* library) {
    // RTLD_NOLOAD succeeds only for a library that is already loaded, so a copy in use is
    // preferred to a second one from another path.
    if (void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD))
        return handle;
    Dl_info info{};
    // The address of this very function tells dladdr which file it was loaded from. The directory
    // is kept with its slash and the server's name appended.
    if (dladdr(reinterpret_cast<void*>(&OpenServer), &info) != 0 && info.dli_fname != nullptr) {
        std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + library;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW))
                return handle;
        }
    }
    return dlopen(library, RTLD_NOW);
}

// The calling thread's apartment: its model and how many joins are still open.
struct Apartment {
    DWORD model = 0;
    unsigned count = 0;
};
thread_local Apartment t_apartment;

} // namespace

extern "C" {

HRESULT CoInitializeEx(void*, DWORD coInit) {
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_apartment.count > 0) {
        // A thread can't switch models while joined. The refused call adds no join and so must not
        // be matched by CoUninitialize.
        if (t_apartment.model != model)
            return RPC_E_CHANGED_MODE;
        // S_FALSE still counts as a join: two successful calls need two calls of CoUninitialize.
        ++t_apartment.count;
        return S_FALSE;
    }
    t_apartment.model = model;
    t_apartment.count = 1;
    return S_OK;
}

void CoUninitialize(void) {
    // An unmatched call is ignored; otherwise the unsigned count would wrap. At zero the thread
    // may choose a new model.
    if (t_apartment.count > 0)
        --t_apartment.count;
}

// malloc may return null for zero bytes. Asking for one keeps null as a sign of failure alone.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(void* memory) { std::free(memory); }

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if ((context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    IUnknown* registered = nullptr;
    {
        std::lock_guard lock(g_mutex);
        // Searched from the back, so the latest registration of a class wins.
        for (auto it = g_registered.rbegin(); it != g_registered.rend(); ++it)
            if (it->Clsid == clsid) {
                registered = it->Object;
                // Taken under the lock: a concurrent revoke could otherwise release the object
                // before QueryInterface runs.
                registered->AddRef();
                break;
            }
    }
    // A registered object settles the matter even if it lacks the interface; the table is not
    // tried after it.
    if (registered != nullptr) {
        const HRESULT hr = registered->QueryInterface(riid, object);
        registered->Release();
        return hr;
    }
    for (const Server& server : Servers) {
        if (server.Clsid != clsid)
            continue;
        void* library = OpenServer(server.Library);
        if (library == nullptr)
            return REGDB_E_CLASSNOTREG;
        auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
        // The server stays loaded: objects it made may outlive this call.
        if (get == nullptr)
            return REGDB_E_CLASSNOTREG;
        return get(clsid, riid, object);
    }
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(nullptr, riid, object);
    // Released whether or not creation succeeded; an instance that was made has its own reference.
    factory->Release();
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD, DWORD, DWORD* cookie) {
    if (classObject == nullptr || cookie == nullptr)
        return E_INVALIDARG;
    // The table's own reference, given back by CoRevokeClassObject.
    classObject->AddRef();
    std::lock_guard lock(g_mutex);
    *cookie = g_nextCookie++;
    g_registered.push_back({*cookie, clsid, classObject});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* object = nullptr;
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_registered.begin(); it != g_registered.end(); ++it)
            if (it->Cookie == cookie) {
                object = it->Object;
                g_registered.erase(it);
                break;
            }
    }
    if (object == nullptr)
        return CO_E_OBJNOTREG;
    // Done after the lock is gone, because the last Release may run a destructor that calls back
    // in.
    object->Release();
    return S_OK;
}

HRESULT PropVariantClear(PROPVARIANT* value) {
    if (value == nullptr)
        return S_OK;
    // With VT_BYREF the array belongs to somebody else, so it is not destroyed; such a value is
    // just emptied further down.
    if ((value->vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
        // On failure the value keeps its tag and pointer, so the caller still has hold of the
        // array.
        if (const HRESULT destroyed = SafeArrayDestroy(value->parray); FAILED(destroyed))
            return destroyed;
        PropVariantInit(value);
        return S_OK;
    }
    switch (value->vt) {
    case VT_LPWSTR: CoTaskMemFree(value->pwszVal); break;
    case VT_LPSTR: CoTaskMemFree(value->pszVal); break;
    case VT_UNKNOWN:
        if (value->punkVal != nullptr)
            value->punkVal->Release();
        break;
    default: break;
    }
    PropVariantInit(value);
    return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* destination, const PROPVARIANT* source) {
    if (destination == nullptr || source == nullptr)
        return E_INVALIDARG;
    // A null text is copied as an empty string.
    if (source->vt == VT_LPWSTR)
        return InitPropVariantFromString(source->pwszVal, destination);
    // This finishes the plain numbers. The steps below give the destination its own reference or
    // copy where the bits now point to something the source owns.
    std::memcpy(destination, source, sizeof(PROPVARIANT));
    if ((source->vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
        if (const HRESULT copied = SafeArrayCopy(source->parray, &destination->parray); FAILED(copied)) {
            // Without this the destination would be left with the source's tag, and clearing it
            // could free what the source owns.
            PropVariantInit(destination);
            return copied;
        }
        return S_OK;
    }
    if (source->vt == VT_UNKNOWN && source->punkVal != nullptr)
        source->punkVal->AddRef();
    if (source->vt == VT_LPSTR) {
        const std::size_t length = source->pszVal != nullptr ? std::strlen(source->pszVal) : 0;
        auto* copy = static_cast<char*>(CoTaskMemAlloc(length + 1));
        if (copy == nullptr) {
            PropVariantInit(destination);
            return E_OUTOFMEMORY;
        }
        if (length != 0)
            std::memcpy(copy, source->pszVal, length);
        copy[length] = 0;
        destination->pszVal = copy;
    }
    return S_OK;
}

HRESULT VarDecFromR8(double value, DECIMAL* out) {
    if (out == nullptr)
        return E_POINTER;
    // The largest DECIMAL is 2^96 - 1, about 7.9228e28.
    if (!std::isfinite(value) || std::fabs(value) >= 79228162514264337593543950336.0)
        return DISP_E_OVERFLOW;
    DECIMAL result{};
    result.sign = std::signbit(value) && value != 0.0 ? DECIMAL_NEG : 0;
    // 15 significant digits, rounded, as d.dddddddddddddde±x.
    char text[40];
    // The absolute value keeps a minus sign out of the text; the sign was stored above. 1234.5
    // gives 1.23450000000000e+03.
    const auto written = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 14);
    std::string digits;
    int exponent = 0;
    for (const char* p = text; p != written.ptr; ++p) {
        if (*p >= '0' && *p <= '9')
            digits += *p;
        else if (*p == 'e') {
            // from_chars accepts a minus but no leading plus, so the plus is skipped.
            std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), written.ptr, exponent);
            break;
        }
    }
    // value = digits × 10^power
    int power = exponent - static_cast<int>(digits.size() - 1);
    // Drops trailing zeros to get the smallest scale. For 1234.5 the 15 digits start with power 3
    // - 14 = -11; ten zeros go, leaving 12345 with power -1 and so scale 1.
    while (power < 0 && digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++power;
    }
    // Digits below the smallest scale are rounded away (halves up).
    bool roundUp = false;
    // Each pass overwrites roundUp, so the digit dropped last decides. 1.26e-27 is 126 with power
    // -29: the 6 goes, and 12 becomes 13 at scale 28.
    while (power < -28 && !digits.empty()) {
        roundUp = digits.back() >= '5';
        digits.pop_back();
        ++power;
    }
    unsigned __int128 magnitude = 0;
    for (char c : digits)
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (roundUp)
        ++magnitude;
    if (power < -28)
        power = -28;
    // A scale can't be negative, so large values are multiplied out: 1e20 arrives as 10^14 with
    // power 6 and is stored as 10^20 with scale 0.
    for (; power > 0; --power)
        magnitude *= 10;
    if (magnitude >> 96 != 0)
        return DISP_E_OVERFLOW;
    result.scale = static_cast<BYTE>(-power);
    // Zero is stored in one form, without scale or sign, also when a tiny negative value was
    // rounded away.
    if (magnitude == 0) {
        result.scale = 0;
        result.sign = 0;
    }
    result.Lo64 = static_cast<uint64_t>(magnitude);
    result.Hi32 = static_cast<ULONG>(magnitude >> 64);
    *out = result;
    return S_OK;
}
}
