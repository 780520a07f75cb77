/*
 * Creates GDI fonts and wraps them in objects that own the handle and remember the attributes the
 * font was requested with. Both creation functions refuse an out-parameter that is null or already
 * filled, ask GDI for a handle and store a new FontImpl around it.
 */
#include <UI/Theme.h>

#include <Core/ObjectImpl.h>

#include <algorithm>
#include <dlfcn.h>

namespace UI::impl {

// The attributes are those passed in at construction, not those of the face GDI finally matched,
// so they can differ from what is drawn.
class FontImpl final : public Core::impl::ObjectImpl<IFont> {
public:
    FontImpl(HFONT handle, std::u16string face, int height, int weight, bool italic, bool underline, bool strikeOut)
        : m_handle(handle), m_face(std::move(face)), m_height(height), m_weight(weight), m_italic(italic),
          m_underline(underline), m_strikeOut(strikeOut) {}
    ~FontImpl() override {
        // The handle is null if GDI could not create the font. Since the object deletes it, code
        // that borrowed it through GetHandle must not use it after the object is gone.
        if (m_handle != nullptr)
            DeleteObject(m_handle);
    }

    HFONT GetHandle() override { return m_handle; }
    const std::u16string& GetFaceName() override { return m_face; }
    int GetHeight() override { return m_height; }
    int GetWeight() override { return m_weight; }
    bool IsItalic() override { return m_italic; }
    bool IsUnderline() override { return m_underline; }
    bool IsStrikeOut() override { return m_strikeOut; }

private:
    HFONT m_handle;
    std::u16string m_face;
    int m_height;
    int m_weight;
    bool m_italic;
    bool m_underline;
    bool m_strikeOut;
};

} // namespace UI::impl

namespace UI {

namespace {
using SystemParametersInfoForDpiFn = BOOL (*)(UINT, UINT, LPVOID, UINT, UINT);

// A face name that fills the whole array has no terminator, so the search is bounded by
// LF_FACESIZE and then takes every character.
std::u16string FaceOf(const LOGFONTW& font) {
    const WCHAR* end = std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0');
    return std::u16string(font.lfFaceName, end);
}
} // namespace

bool CreateDefaultFont(int dpi, IFont** out) {
    // An occupied out-parameter is refused, as every out-parameter of the project is.
    if (out == nullptr || *out != nullptr)
        return false;
    // Looked up at run time because the function may be absent, and kept in a static so that the
    // search happens once. Without it, the metrics come from the call that takes no dpi, and the
    // dpi argument has no effect.
    static const auto forDpi =
        reinterpret_cast<SystemParametersInfoForDpiFn>(dlsym(RTLD_DEFAULT, "SystemParametersInfoForDpi"));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = 504;
    if (forDpi != nullptr)
        forDpi(SPI_GETNONCLIENTMETRICS, 504, &metrics, 0, static_cast<UINT>(dpi));
    else
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 504, &metrics, 0);
    const LOGFONTW& message = metrics.lfMessageFont;
    HFONT handle = CreateFontIndirectW(&message);
    *out = new impl::FontImpl(handle, FaceOf(message), message.lfHeight, message.lfWeight, message.lfItalic != 0,
                              message.lfUnderline != 0, message.lfStrikeOut != 0);
    // The object has been stored even if this is false; its GetHandle then returns null.
    return handle != nullptr;
}

// Only height, weight and face are used. The unnamed parameters hold the places of CreateFontW's
// arguments, and GDI receives fixed values for them.
bool CreateFont(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                const char16_t* face, IFont** out) {
    if (out == nullptr || *out != nullptr)
        return false;
    HFONT handle = CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, face);
    std::u16string faceName;
    // A null face is allowed: GDI then chooses by the other attributes and the stored name stays
    // empty.
    if (face != nullptr)
        for (const char16_t* c = face; *c != 0; ++c)
            faceName += *c;
    *out = new impl::FontImpl(handle, std::move(faceName), height, weight, false, false, false);
    return handle != nullptr;
}

} // namespace UI
