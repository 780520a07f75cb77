#pragma once

// The small objects of the ribbon layer: the collections it hands to command handlers,
// images, the image factory and the class factory of the in-process server.

#include "ComObject.h"

#include <Outside/Ribbon/UIRibbon.h>

#include <vector>

namespace Outside::Ribbon {

// Items of a gallery or combo box (or categories): the handler fills it.
class Collection final : public ComObject<IUICollection> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetCount(UINT* count) override;
    HRESULT GetItem(UINT index, IUnknown** item) override;
    HRESULT Add(IUnknown* item) override;
    HRESULT Insert(UINT index, IUnknown* item) override;
    HRESULT RemoveAt(UINT index) override;
    HRESULT Replace(UINT index, IUnknown* item) override;
    HRESULT Clear() override;

private:
    ~Collection() override;
    std::vector<IUnknown*> m_items;
};

// A bitmap the ribbon draws; the image owns it.
class Image final : public ComObject<IUIImage> {
public:
    explicit Image(HBITMAP bitmap) : m_bitmap(bitmap) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetBitmap(HBITMAP* bitmap) override;

private:
    ~Image() override;
    HBITMAP m_bitmap;
};

class ImageFactory final : public ComObject<IUIImageFromBitmap> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT CreateImage(HBITMAP bitmap, UI_OWNERSHIP options, IUIImage** image) override;
};

// One property answered to an executing handler (the chosen colour).
class ValueSet final : public ComObject<IUISimplePropertySet> {
public:
    ValueSet(const PROPERTYKEY& key, const PROPVARIANT& value) : m_key(key), m_value(value) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;

private:
    ~ValueSet() override { PropVariantClear(&m_value); }
    PROPERTYKEY m_key;
    PROPVARIANT m_value;
};

// Makes the framework (CLSID_UIRibbonFramework) or the image factory.
class ClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ClassFactory(const CLSID& clsid) : m_clsid(clsid) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CLSID m_clsid;
};

// A new framework object, with one reference for the caller.
IUIFramework* CreateFramework();

} // namespace Outside::Ribbon
