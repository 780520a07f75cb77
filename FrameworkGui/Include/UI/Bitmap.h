#pragma once

// Bitmaps and icons: reference-counted wrappers over GDI bitmap and icon handles, made
// from the program's resources, from pixels, or by scaling another bitmap.

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <UI/IControl.h>

#include <Outside/GdiPlus/GdiPlusFlat.h>
#include <Outside/Resources/Resources.h>

#include <cstdint>
#include <string>

namespace UI {

struct ZR_INTERFACE IBitmap : Core::IObject {
    // Owned by the object; null when it could not be made.
    virtual HBITMAP GetHandle() = 0;
    // A new, independent bitmap of the size with this image drawn into it.
    virtual bool CreateScaled(int width, int height, IBitmap** out) = 0;
    virtual std::uint32_t GetWidth() = 0;
    virtual std::uint32_t GetHeight() = 0;
};

namespace BitmapFactory {
// A bitmap resource (RT_BITMAP) of the id whatever the type, else a resource of the type
// decoded by GDI+. Throws std::runtime_error when the id exists with neither.
bool FromResource(std::uint16_t id, const std::u16string& type, IBitmap** out);
bool FromResource(std::uint16_t id, IBitmap** out);
// Premultiplied blue, green, red, alpha bytes, top row first; byteCount must be width * height * 4.
bool FromPixels(int width, int height, const void* pixels, std::size_t byteCount, IBitmap** out);
} // namespace BitmapFactory

namespace IconFactory {
bool FromResource(std::uint16_t id, IIcon** out);
} // namespace IconFactory

// The resource decoded by GDI+, owned by the caller (GdipDisposeImage); null when GDI+
// cannot decode it. Throws std::runtime_error when it is missing, empty or unloadable.
GpBitmap* LoadImageFromResource(HMODULE searchModule, HMODULE loadModule, LPCWSTR name, LPCWSTR type);

class Bitmap : public Core::Ptr<IBitmap> {
public:
    Bitmap() = default;
    explicit Bitmap(IBitmap* bitmap) : Core::Ptr<IBitmap>(bitmap) {}
    // Throws std::runtime_error "Invalid resource!!!" when the factory gives false.
    explicit Bitmap(std::uint16_t id);
    Bitmap(std::uint16_t id, const std::u16string& type);
};

class Icon : public Core::Ptr<IIcon> {
public:
    Icon() = default;
    explicit Icon(IIcon* icon) : Core::Ptr<IIcon>(icon) {}
    explicit Icon(std::uint16_t id);
};

} // namespace UI
