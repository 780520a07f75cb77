#include <UI/Bitmap.h>

#include <Core/ObjectImpl.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/Resources/GlobalMemory.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace UI::impl {
namespace {

constexpr std::int32_t LevelFatal = 7;
constexpr const char* SourceFile = "FrameworkGui/Source/Bitmap";

// The module that holds the framework's code (the program, for a static framework).
HMODULE ResourceModule() {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(&ResourceModule), &info, sizeof info) != 0 &&
        info.AllocationBase != nullptr)
        return static_cast<HMODULE>(info.AllocationBase);
    return GetModuleHandleW(nullptr);
}

// A resource name or type for messages: the text, or "#<number>".
std::string NameText(LPCWSTR name) {
    if (IS_INTRESOURCE(name))
        return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
    return Outside::ToUtf8(name);
}

[[noreturn]] void Fail(const char* function, int line, const char* format, const std::string& first,
                       const std::string& second = {}) {
    Platform::Logger::Fatal(function, SourceFile, line, Core::StringFormat(format, first.c_str(), second.c_str()));
}

// GDI+'s bitmap, owned.
struct GdiPlusBitmap {
    GpBitmap* Value = nullptr;
    explicit GdiPlusBitmap(GpBitmap* value) : Value(value) {}
    GdiPlusBitmap(const GdiPlusBitmap&) = delete;
    GdiPlusBitmap& operator=(const GdiPlusBitmap&) = delete;
    ~GdiPlusBitmap() {
        if (Value != nullptr)
            GdipDisposeImage(Value);
    }
};

} // namespace

class GdiBitmapImpl final : public Core::impl::ObjectImpl<IBitmap> {
public:
    // Takes the GDI+ bitmap (which may be null: an image that could not be decoded).
    explicit GdiBitmapImpl(GpBitmap* bitmap) : m_bitmap(bitmap) {
        if (m_bitmap != nullptr && GdipCreateHBITMAPFromBitmap(m_bitmap, &m_handle, 0) != Ok)
            m_handle = nullptr;
    }
    ~GdiBitmapImpl() override {
        if (m_handle != nullptr)
            DeleteObject(m_handle);
        if (m_bitmap != nullptr)
            GdipDisposeImage(m_bitmap);
    }

    HBITMAP GetHandle() override { return m_handle; }
    bool CreateScaled(int width, int height, IBitmap** out) override;
    std::uint32_t GetWidth() override {
        UINT width = 0;
        return m_bitmap != nullptr && GdipGetImageWidth(m_bitmap, &width) == Ok ? width : 0;
    }
    std::uint32_t GetHeight() override {
        UINT height = 0;
        return m_bitmap != nullptr && GdipGetImageHeight(m_bitmap, &height) == Ok ? height : 0;
    }

    // Draws the source scaled into a new bitmap; throws on failure.
    static Core::Ptr<IBitmap> Scale(GpBitmap* source, int width, int height) {
        UINT sourceWidth = 0, sourceHeight = 0;
        if (source == nullptr || GdipGetImageWidth(source, &sourceWidth) != Ok ||
            GdipGetImageHeight(source, &sourceHeight) != Ok || sourceWidth == 0 || sourceHeight == 0)
            throw std::runtime_error("Invalid image dimensions");
        const char* failed = "Could not set ScaleTransform to GdiPlus::Graphics object";
        GpBitmap* created = nullptr;
        if (GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &created) != Ok)
            throw std::runtime_error(failed);
        GdiPlusBitmap target(created);
        GpGraphics* graphics = nullptr;
        if (GdipGetImageGraphicsContext(target.Value, &graphics) != Ok)
            throw std::runtime_error(failed);
        const GpStatus drawn = GdipDrawImageRectI(graphics, source, 0, 0, width, height);
        GdipDeleteGraphics(graphics);
        if (drawn != Ok)
            throw std::runtime_error(failed);
        auto scaled = Core::MakeObject<GdiBitmapImpl>(std::exchange(target.Value, nullptr));
        return Core::Ptr<IBitmap>(std::move(scaled));
    }

private:
    GpBitmap* m_bitmap;
    HBITMAP m_handle = nullptr;
};

namespace {

bool ScaleInto(GpBitmap* source, int width, int height, IBitmap** out) {
    if (out == nullptr)
        return false;
    try {
        Core::Ptr<IBitmap> scaled = GdiBitmapImpl::Scale(source, width, height);
        if (*out != nullptr)
            (*out)->Release();
        *out = scaled.Detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool GdiBitmapImpl::CreateScaled(int width, int height, IBitmap** out) {
    return ScaleInto(m_bitmap, width, height, out);
}

class BitmapResourceImpl final : public Core::impl::ObjectImpl<IBitmap> {
public:
    BitmapResourceImpl(HMODULE module, std::uint16_t id) : m_handle(LoadBitmapW(module, MAKEINTRESOURCEW(id))) {}
    ~BitmapResourceImpl() override {
        if (m_handle != nullptr)
            DeleteObject(m_handle);
    }

    HBITMAP GetHandle() override { return m_handle; }
    bool CreateScaled(int width, int height, IBitmap** out) override {
        GpBitmap* source = nullptr;
        if (GdipCreateBitmapFromHBITMAP(m_handle, nullptr, &source) != Ok)
            source = nullptr;
        const GdiPlusBitmap temporary(source);
        return ScaleInto(source, width, height, out);
    }
    std::uint32_t GetWidth() override { return Read().bmWidth; }
    std::uint32_t GetHeight() override { return Read().bmHeight; }

private:
    BITMAP Read() const {
        BITMAP bitmap{};
        GetObjectW(m_handle, sizeof bitmap, &bitmap);
        return bitmap;
    }

    HBITMAP m_handle;
};

class IconResourceImpl final : public Core::impl::ObjectImpl<IIcon> {
public:
    IconResourceImpl(HMODULE module, std::uint16_t id) : m_handle(LoadIconW(module, MAKEINTRESOURCEW(id))) {}
    // Shared icons stay with the system: nothing is freed.
    HICON GetHandle() override { return m_handle; }

private:
    HICON m_handle;
};

namespace {

// Stores a new object in the out parameter, or empties it when the object has no handle.
template <class Interface, class Object>
bool Deliver(Core::Ptr<Object> object, Interface** out) {
    if (*out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    if (object->GetHandle() == nullptr)
        return false;
    *out = object.Detach();
    return true;
}

} // namespace
} // namespace UI::impl

namespace UI {

GpBitmap* LoadImageFromResource(HMODULE searchModule, HMODULE loadModule, LPCWSTR name, LPCWSTR type) {
    constexpr const char* function = "UI::LoadImageFromResource";
    const std::string nameText = impl::NameText(name), typeText = impl::NameText(type);
    const HRSRC resource = FindResourceW(searchModule, name, type);
    if (resource == nullptr)
        impl::Fail(function, __LINE__, "Resource %s::%s not found", nameText, typeText);
    const DWORD size = SizeofResource(loadModule, resource);
    if (size == 0)
        impl::Fail(function, __LINE__, "Resource %s::%s is 0 bytes long!", nameText, typeText);
    const HGLOBAL loaded = LoadResource(loadModule, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr)
        impl::Fail(function, __LINE__, "Failed to load resource %s::%s", nameText, typeText);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    IStream* stream = nullptr;
    void* target = block != nullptr ? GlobalLock(block) : nullptr;
    if (target != nullptr) {
        std::memcpy(target, bytes, size);
        GlobalUnlock(block);
    }
    if (target == nullptr || FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        if (block != nullptr)
            GlobalFree(block);
        impl::Fail(function, __LINE__, "Failed to load data from the resource %s::%s", nameText, typeText);
    }
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromStream(stream, &bitmap) != Ok)
        bitmap = nullptr;
    stream->Release();
    return bitmap;
}

namespace BitmapFactory {

bool FromResource(std::uint16_t id, const std::u16string& type, IBitmap** out) {
    if (out == nullptr)
        return false;
    const HMODULE module = impl::ResourceModule();
    Core::Ptr<IBitmap> bitmap;
    if (FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP) != nullptr) {
        bitmap = Core::MakeObject<impl::BitmapResourceImpl>(module, id);
    } else if (FindResourceW(module, MAKEINTRESOURCEW(id), type.c_str()) == nullptr) {
        impl::Fail("UI::BitmapFactory::FromResource", __LINE__, "Unsupported resource type %s!", Outside::ToUtf8(type));
    } else {
        const HMODULE program = GetModuleHandleW(nullptr);
        bitmap = Core::MakeObject<impl::GdiBitmapImpl>(
            LoadImageFromResource(program, program, MAKEINTRESOURCEW(id), type.c_str()));
    }
    return impl::Deliver(std::move(bitmap), out);
}

bool FromResource(std::uint16_t id, IBitmap** out) { return FromResource(id, std::u16string(), out); }

bool FromPixels(int width, int height, const void* pixels, std::size_t byteCount, IBitmap** out) {
    if (out == nullptr || width <= 0 || height <= 0 || pixels == nullptr ||
        byteCount != static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4)
        return false;
    GpBitmap* created = nullptr;
    if (GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &created) != Ok)
        return false;
    BitmapData data{};
    if (GdipBitmapLockBits(created, nullptr, ImageLockModeWrite, PixelFormat32bppPARGB, &data) != Ok) {
        GdipDisposeImage(created);
        return false;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride,
                    static_cast<const std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * width * 4,
                    static_cast<std::size_t>(width) * 4);
    GdipBitmapUnlockBits(created, &data);
    Core::Ptr<IBitmap> bitmap = Core::MakeObject<impl::GdiBitmapImpl>(created);
    if (*out != nullptr)
        (*out)->Release();
    *out = bitmap.Detach();
    return true;
}

} // namespace BitmapFactory

namespace IconFactory {

bool FromResource(std::uint16_t id, IIcon** out) {
    if (out == nullptr)
        return false;
    return impl::Deliver(Core::Ptr<IIcon>(Core::MakeObject<impl::IconResourceImpl>(impl::ResourceModule(), id)), out);
}

} // namespace IconFactory

Bitmap::Bitmap(std::uint16_t id) : Bitmap(id, std::u16string()) {}

Bitmap::Bitmap(std::uint16_t id, const std::u16string& type) {
    IBitmap* bitmap = nullptr;
    if (!BitmapFactory::FromResource(id, type, &bitmap))
        throw std::runtime_error("Invalid resource!!!");
    static_cast<Core::Ptr<IBitmap>&>(*this) = Core::Ptr<IBitmap>::Adopt(bitmap);
}

Icon::Icon(std::uint16_t id) {
    IIcon* icon = nullptr;
    if (!IconFactory::FromResource(id, &icon))
        throw std::runtime_error("Invalid resource!!!");
    static_cast<Core::Ptr<IIcon>&>(*this) = Core::Ptr<IIcon>::Adopt(icon);
}

} // namespace UI
