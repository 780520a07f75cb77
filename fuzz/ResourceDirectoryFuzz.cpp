// The resource directory reader, then the image decoder over every resource it lists.
#include <Outside/Gdi/Images.h>
#include <Outside/Resources/Internal/ResourceDirectory.h>
#include <Outside/Resources/WinVer.h>

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// Builds a directory over the input and hands each entry's bytes to the reader its type id
// selects, then to the image decoder. A runtime_error from any step ends the walk, leaving later
// entries unread.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const Outside::Resources::ResourceDirectory directory(data, size);
        for (const auto& entry : directory.Entries()) {
            const char16_t* text = nullptr;
            std::size_t length = 0;
            // A string block holds 16 strings, so asking for index 15, the last, means getting
            // past the 15 before it.
            if (entry.Type.Id == 6)
                Outside::Resources::StringOfBlock(entry.Data, entry.Size, 15, text, length);
            // A version block as GetFileVersionInfoW hands it out, walked by its queries.
            if (entry.Type.Id == 16 && Outside::Resources::IsWholeVersionBlock(entry.Data, entry.Size)) {
                void* value = nullptr;
                UINT bytes = 0;
                // VerQueryValueW is given no block size, which is why the whole-block test has to
                // come first.
                for (const char16_t* query :
                     {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\FileVersion"})
                    VerQueryValueW(entry.Data, query, &value, &bytes);
            }
            const UINT kind = entry.Type.Id == 2   ? ZRGDI_IMAGE_DIB
                              : entry.Type.Id == 3 ? ZRGDI_IMAGE_ICON_IMAGE
                                                   : ZRGDI_IMAGE_ANY;
            // The returned surface belongs to the caller; without the destroy each decoded image
            // would leak.
            if (void* surface = ZRGdi_DecodeImage(entry.Data, entry.Size, kind, nullptr, 0))
                cairo_surface_destroy(static_cast<cairo_surface_t*>(surface));
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
