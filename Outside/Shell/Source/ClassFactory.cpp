/*
 * Provides the COM class objects of the two file dialogs: DllGetClassObject accepts their class
 * ids alone and makes a factory that remembers the id, and the factory hands each CreateInstance
 * on to ZRShell_CreateInstance.
 */
#include <Outside/Com/ComCounted.h>
#include <Outside/Shell/ShObjIdl.h>

#include <new>

namespace {

// The class object of one of the shell's classes: it makes them through ZRShell_CreateInstance.
class ClassFactory final : public Outside::Com::Counted<IClassFactory> {
public:
    explicit ClassFactory(const CLSID& clsid) : m_clsid(clsid) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        return ZRShell_CreateInstance(m_clsid, outer, CLSCTX_INPROC_SERVER, riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~ClassFactory() override = default;
    CLSID m_clsid;
};

} // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_FileOpenDialog && clsid != CLSID_FileSaveDialog)
        return CLASS_E_CLASSNOTAVAILABLE;
    // A failed allocation becomes an HRESULT here instead of an exception crossing the C
    // interface.
    auto* factory = new (std::nothrow) ClassFactory(clsid);
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, object);
    // QueryInterface took the caller's reference, so the creating one is dropped. With an
    // unsupported riid no reference is left and the factory goes away.
    factory->Release();
    return hr;
}
