#pragma once

// Shared pieces of the Direct2D and DirectWrite layer.

#include <Outside/Direct2D/DWrite.h>

#include <cairo.h>

#include <atomic>
#include <initializer_list>
#include <string>

namespace ZrD2D {

// Reference counting and QueryInterface over the interfaces an object answers for.
template <class Interface>
class Counted : public Interface {
public:
    Counted() = default;
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    virtual ~Counted() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || Answers(riid)) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual bool Answers(REFIID) const { return false; }

private:
    std::atomic<ULONG> m_count{1};
};

// Draws a text layout of this layer at (x, y) of the context's user space; false for an
// object of another kind. box, when given, receives the device-space bounds (left, top,
// right, bottom) of what is drawn.
bool DrawTextLayout(IDWriteTextLayout* layout, cairo_t* cr, float x, float y, bool clip, double* box = nullptr);

// UTF-16 (length units, or up to the terminator with -1) to UTF-8.
std::string ToUtf8(const WCHAR* text, long length);

} // namespace ZrD2D
