/*
 * Implements the COM objects passed between the ribbon and its application, and the entry point
 * that creates them. DllGetClassObject makes a class factory for one class id, whose
 * CreateInstance makes the framework or an image factory, and the image factory wraps bitmaps as
 * images. Collections hold one reference for each item, and images delete their bitmap when they
 * are destroyed. The QueryInterface methods pass Give a pointer for a known interface and null for
 * others.
 */
#include "Objects.h"

#include <Outside/Gdi/Images.h>

#include <cairo.h>

#include <new>

namespace Outside::Ribbon {

HRESULT Collection::QueryInterface(REFIID riid, void** object) {
    return Give(riid == IID_IUnknown || riid == IID_IUICollection ? static_cast<IUICollection*>(this) : nullptr,
                object);
}

Collection::~Collection() { Clear(); }

HRESULT Collection::GetCount(UINT* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = static_cast<UINT>(m_items.size());
    return S_OK;
}

// The caller receives a reference of its own and must release it, even if the collection drops the
// item meanwhile.
HRESULT Collection::GetItem(UINT index, IUnknown** item) {
    if (item == nullptr)
        return E_POINTER;
    *item = nullptr;
    if (index >= m_items.size())
        return E_INVALIDARG;
    *item = m_items[index];
    (*item)->AddRef();
    return S_OK;
}

HRESULT Collection::Add(IUnknown* item) { return Insert(static_cast<UINT>(m_items.size()), item); }

HRESULT Collection::Insert(UINT index, IUnknown* item) {
    if (item == nullptr)
        return E_POINTER;
    // An index equal to the count is valid and appends, which is how Add works. With three items,
    // 3 is accepted and 4 is refused.
    if (index > m_items.size())
        return E_INVALIDARG;
    item->AddRef();
    m_items.insert(m_items.begin() + index, item);
    return S_OK;
}

HRESULT Collection::RemoveAt(UINT index) {
    if (index >= m_items.size())
        return E_INVALIDARG;
    m_items[index]->Release();
    m_items.erase(m_items.begin() + index);
    return S_OK;
}

HRESULT Collection::Replace(UINT index, IUnknown* item) {
    if (item == nullptr)
        return E_POINTER;
    if (index >= m_items.size())
        return E_INVALIDARG;
    // The new item is referenced before the old one is released, so replacing an item with itself
    // cannot destroy it.
    item->AddRef();
    m_items[index]->Release();
    m_items[index] = item;
    return S_OK;
}

HRESULT Collection::Clear() {
    // The member is emptied before the first Release, so code that runs while an item is destroyed
    // finds an empty collection and not pointers already released.
    std::vector<IUnknown*> items;
    items.swap(m_items);
    for (IUnknown* item : items)
        item->Release();
    return S_OK;
}

HRESULT Image::QueryInterface(REFIID riid, void** object) {
    return Give(riid == IID_IUnknown || riid == IID_IUIImage ? static_cast<IUIImage*>(this) : nullptr, object);
}

Image::~Image() {
    if (m_bitmap != nullptr)
        DeleteObject(m_bitmap);
}

// The bitmap is lent, without a copy: the image still owns it, so the handle is good only while
// the image lives.
HRESULT Image::GetBitmap(HBITMAP* bitmap) {
    if (bitmap == nullptr)
        return E_POINTER;
    *bitmap = m_bitmap;
    return S_OK;
}

HRESULT ImageFactory::QueryInterface(REFIID riid, void** object) {
    return Give(riid == IID_IUnknown || riid == IID_IUIImageFromBitmap ? static_cast<IUIImageFromBitmap*>(this)
                                                                       : nullptr,
                object);
}

// With TRANSFER the image takes over the given bitmap; with COPY it gets a new one and the
// caller's is left alone. Ownership moves only on success: if the image cannot be allocated, the
// copy is deleted here but a transferred bitmap stays with the caller.
HRESULT ImageFactory::CreateImage(HBITMAP bitmap, UI_OWNERSHIP options, IUIImage** image) {
    if (image == nullptr)
        return E_POINTER;
    *image = nullptr;
    if (bitmap == nullptr || (options != UI_OWNERSHIP_COPY && options != UI_OWNERSHIP_TRANSFER))
        return E_INVALIDARG;
    HBITMAP kept = bitmap;
    if (options == UI_OWNERSHIP_COPY) {
        // The caller keeps its bitmap: the image draws from pixels of its own.
        auto* source = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(bitmap));
        if (source == nullptr)
            return E_INVALIDARG;
        cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(source),
                                                           cairo_image_surface_get_height(source));
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, source, 0, 0);
        // SOURCE writes colour and alpha through unchanged instead of blending them with the
        // target.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(source);
        kept = static_cast<HBITMAP>(ZRGdi_CreateBitmapFromSurface(copy, FALSE));
        cairo_surface_destroy(copy);
        if (kept == nullptr)
            return E_OUTOFMEMORY;
    }
    *image = new (std::nothrow) Image(kept);
    if (*image == nullptr) {
        if (options == UI_OWNERSHIP_COPY)
            DeleteObject(kept);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ValueSet::QueryInterface(REFIID riid, void** object) {
    return Give(riid == IID_IUnknown || riid == IID_IUISimplePropertySet ? static_cast<IUISimplePropertySet*>(this)
                                                                         : nullptr,
                object);
}

HRESULT ValueSet::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    // The set knows a single key. On a match the caller gets a copy, to be cleared with
    // PropVariantClear.
    if (!IsEqualPropertyKey(key, m_key))
        return E_FAIL;
    return PropVariantCopy(value, &m_value);
}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** object) {
    return Give(riid == IID_IUnknown || riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr,
                object);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    IUnknown* made = nullptr;
    if (m_clsid == CLSID_UIRibbonFramework)
        made = CreateFramework();
    else if (m_clsid == CLSID_UIRibbonImageFromBitmapFactory)
        made = new (std::nothrow) ImageFactory();
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    if (made == nullptr)
        return E_OUTOFMEMORY;
    // QueryInterface adds the caller's reference and Release drops the one from creation. If the
    // interface is refused, that Release destroys the new object, so nothing leaks.
    const HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
}

} // namespace Outside::Ribbon

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // Checked before a factory is made, so a caller learns here, and not first in CreateInstance,
    // that the class is unknown.
    if (clsid != CLSID_UIRibbonFramework && clsid != CLSID_UIRibbonImageFromBitmapFactory)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) Outside::Ribbon::ClassFactory(clsid);
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    // The same exchange of references as in CreateInstance: only the caller's remains.
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}
