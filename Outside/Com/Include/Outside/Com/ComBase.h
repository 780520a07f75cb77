#pragma once

// The component object runtime: class objects, object creation and task memory.

#include <Outside/Com/Unknwn.h>

#include <cstddef>

#define ZRCOM_API __attribute__((visibility("default")))

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1

#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_OBJNOTREG ((HRESULT)0x800401FBL)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct __attribute__((visibility("default"))) IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// What an in-process server library exports: its class object of a class identifier.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID, REFIID, void**);

extern "C" {

// Joins the calling thread to an apartment, counted per thread: S_OK the first time, S_FALSE
// after; RPC_E_CHANGED_MODE (nothing counted) when the thread is in the other model.
ZRCOM_API HRESULT CoInitializeEx(void* reserved, DWORD coInit);
// Undoes one successful CoInitializeEx of the calling thread.
ZRCOM_API void CoUninitialize(void);

// Memory handed between components (texts of property values): one allocator for all.
ZRCOM_API void* CoTaskMemAlloc(std::size_t bytes);
ZRCOM_API void CoTaskMemFree(void* memory);

// A class object registered by this process first, else that of the in-process server
// that serves the class (loaded by its library name, "DllGetClassObject").
ZRCOM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** object);
ZRCOM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
ZRCOM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags,
                                        DWORD* cookie);
ZRCOM_API HRESULT CoRevokeClassObject(DWORD cookie);
}
