#pragma once

#include <UI/HwndControl.h>

#include <Outside/User/RichEdit.h>

#include <string>

namespace UI::impl {

// The COM object handed to the rich-edit control. It lives as long as its holder: its
// count only counts.
class RichEditOleCallback final : public IRichEditOleCallback {
public:
    RichEditOleCallback();
    ~RichEditOleCallback();
    RichEditOleCallback(const RichEditOleCallback&) = delete;
    RichEditOleCallback& operator=(const RichEditOleCallback&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetNewStorage(IStorage** storage) override;
    HRESULT GetInPlaceContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                              OLEINPLACEFRAMEINFO* frameInfo) override;
    HRESULT ShowContainerUI(BOOL show) override;
    HRESULT QueryInsertObject(CLSID* clsid, IStorage* storage, LONG position) override;
    HRESULT DeleteObject(IOleObject* object) override;
    HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT* format, DWORD operation, BOOL really,
                            HANDLE metafile) override;
    HRESULT ContextSensitiveHelp(BOOL enterMode) override;
    HRESULT GetClipboardData(CHARRANGE* range, DWORD operation, IDataObject** data) override;
    HRESULT GetDragDropEffect(BOOL drag, DWORD keyState, DWORD* effect) override;
    HRESULT GetContextMenu(WORD selectionType, IOleObject* object, CHARRANGE* range, HMENU* menu) override;

    int GetReferenceCount() const { return m_count; }

private:
    IStorage* m_storage = nullptr;
    int m_count = 0;
    DWORD m_storageMode = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
};

class OleCallbackImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    RichEditOleCallback* GetCallback() { return &m_callback; }

private:
    RichEditOleCallback m_callback;
};

// A multi-line editor over "RICHEDIT50W" with the theme's colours, appended text in the
// text colour and Tab stops every four characters.
class TextControlImpl final : public HwndControlImpl {
public:
    TextControlImpl() = default;
    ~TextControlImpl() override;

    void Create(ControlBaseImpl* parent);
    void AppendText(const std::u16string& text);
    // Appends text in the given colour; later text takes the text colour again.
    void AppendText(const std::u16string& text, COLORREF color);
    void Clear();
    void SetSelectionColor(COLORREF color);
    // The start of the last line plus its length plus 1: one past the end of the text.
    LONG GetEndPosition() { return EndOfText(); }
    COLORREF GetEditorTextColor() const { return m_textColor; }
    const Core::Ptr<OleCallbackImpl>& GetOleCallback() const { return m_oleCallback; }

private:
    LONG EndOfText();
    // Inserted text always takes the text colour.
    void Insert(const std::u16string& text);
    bool OnTab();

    COLORREF m_textColor = 0;
    Core::Ptr<OleCallbackImpl> m_oleCallback;
};

} // namespace UI::impl
