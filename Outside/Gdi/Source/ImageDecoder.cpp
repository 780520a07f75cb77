/*
 * Turns PNG, BMP, ICO and bare device-independent bitmap data into new premultiplied ARGB32 Cairo
 * surfaces. ZRGdi_DecodeImage wraps the caller's bytes in a bounds-checked view, and Decode picks
 * a decoder by the requested kind or by the leading bytes. An icon file is narrowed to one image,
 * whose slice then goes through the same PNG or bitmap decoders. Sizes are checked before pixel
 * memory is allocated. Failures travel as exceptions up to the exported function, which turns them
 * into null and a message; nothing is kept between calls.
 */
#include <Outside/Gdi/Images.h>
#include <Outside/Gdi/Limits.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using Outside::Gdi::MaxIconImages;
using Outside::Gdi::MaxImageDimension;
using Outside::Gdi::MaxImagePixels;

// A view that does not own its bytes, so it is valid just as long as the caller's data. Numbers
// are put together byte by byte, so neither alignment nor the machine's byte order matters.
struct Bytes {
    const std::uint8_t* Data;
    std::size_t Size;

    void Need(std::size_t offset, std::size_t count, const char* what) const {
        // Written as a subtraction because offset + count could wrap. With Size 10, offset 8 and
        // count 4, the test is 4 > 2 and throws; the first half keeps Size - offset from going
        // below zero.
        if (offset > Size || count > Size - offset)
            throw std::runtime_error(std::string(what) + " lies beyond the end of the data");
    }
    std::uint16_t U16(std::size_t offset) const {
        Need(offset, 2, "A header field");
        return static_cast<std::uint16_t>(Data[offset] | (Data[offset + 1] << 8));
    }
    std::uint32_t U32(std::size_t offset) const {
        Need(offset, 4, "A header field");
        return static_cast<std::uint32_t>(Data[offset]) | (static_cast<std::uint32_t>(Data[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(Data[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(Data[offset + 3]) << 24);
    }
    // PNG stores its numbers with the high byte first, unlike the bitmap and icon headers.
    std::uint32_t U32BigEndian(std::size_t offset) const {
        Need(offset, 4, "A header field");
        return (static_cast<std::uint32_t>(Data[offset]) << 24) | (static_cast<std::uint32_t>(Data[offset + 1]) << 16) |
               (static_cast<std::uint32_t>(Data[offset + 2]) << 8) | static_cast<std::uint32_t>(Data[offset + 3]);
    }
};

void CheckDimensions(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0)
        throw std::runtime_error("The image is empty");
    if (width > MaxImageDimension || height > MaxImageDimension)
        throw std::runtime_error("The image is larger than " + std::to_string(MaxImageDimension) +
                                 " pixels (MaxImageDimension)");
    // The callers' sizes come from fields of at most 32 bits, so this 64-bit product cannot wrap.
    if (width * height > MaxImagePixels)
        throw std::runtime_error("The image has more than " + std::to_string(MaxImagePixels) +
                                 " pixels (MaxImagePixels)");
}

// Owns a surface until it is handed out.
struct Surface {
    cairo_surface_t* Value = nullptr;

    Surface(int width, int height) : Value(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
        if (cairo_surface_status(Value) != CAIRO_STATUS_SUCCESS) {
            // A destructor does not run for an object whose constructor throws, so the failed
            // surface is let go here.
            cairo_surface_destroy(Value);
            Value = nullptr;
            throw std::runtime_error("Out of memory for the image");
        }
    }
    // Takes over the caller's reference without testing the surface's status; that is left to the
    // caller, as DecodePng does.
    explicit Surface(cairo_surface_t* value) : Value(value) {}
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface() {
        if (Value != nullptr)
            cairo_surface_destroy(Value);
    }
    cairo_surface_t* Release() {
        cairo_surface_t* value = Value;
        // Clearing the member keeps the destructor from destroying the surface that has just been
        // handed out.
        Value = nullptr;
        return value;
    }
    std::uint32_t* Row(int y) {
        // The stride is in bytes, so the row offset is added before the cast to pixels.
        return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(Value) +
                                                static_cast<std::size_t>(y) * cairo_image_surface_get_stride(Value));
    }
};

std::uint32_t Premultiply(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Adding 127 rounds to the nearest value: c 200 with a 128 gives 25727 / 255 = 100. Alpha 255
    // leaves a channel unchanged and alpha 0 makes it 0. Inputs must lie in 0..255, or a channel
    // would spill into its neighbour.
    const auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale(r) << 16) | (scale(g) << 8) | scale(b);
}

// A channel from a bit-field mask, widened to 8 bits.
struct Channel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;

    explicit Channel(std::uint32_t mask) : Mask(mask) {
        if (mask == 0)
            return;
        // Ends because the mask has at least one bit set. For 0x03E0 the two loops find Shift 5
        // and Bits 5.
        while (((mask >> Shift) & 1) == 0)
            ++Shift;
        // The test against 32 comes first because a mask that reaches the top bit would otherwise
        // lead to a shift by 32, which is undefined.
        while (Shift + Bits < 32 && ((mask >> (Shift + Bits)) & 1) != 0)
            ++Bits;
    }
    std::uint32_t Read(std::uint32_t pixel) const {
        if (Bits == 0)
            return 0;
        const std::uint32_t value = (pixel & Mask) >> Shift;
        // Wide channels keep their top 8 bits, so 1023 of 10 bits becomes 255.
        if (Bits >= 8)
            return value >> (Bits - 8);
        const std::uint32_t max = (1u << Bits) - 1;
        // Narrow channels are stretched over the full range with rounding: of 5 bits, 16 gives
        // (4080 + 15) / 31 = 132 and 31 gives 255.
        return (value * 255 + max / 2) / max;
    }
};

constexpr std::uint32_t BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// A device-independent bitmap: its info header at `header`, bits at `bitsOffset` (or
// right after the colour table when 0). With `icon`, the height covers the image and
// its mask, and the mask makes pixels transparent unless the image carries alpha.
cairo_surface_t* DecodeDib(const Bytes& in, std::size_t header, std::size_t bitsOffset, bool icon) {
    const std::uint32_t headerSize = in.U32(header);
    std::int64_t width, height;
    std::uint32_t bitCount, compression = BI_RGB, paletteCount = 0;
    std::size_t paletteEntry = 4;
    if (headerSize == 12) { // the old core header
        width = in.U16(header + 4);
        height = static_cast<std::int16_t>(in.U16(header + 6));
        bitCount = in.U16(header + 10);
        // The core header's colour table has three bytes an entry, without the padding byte of the
        // later headers.
        paletteEntry = 3;
    } else if (headerSize >= 40 && headerSize <= 124) {
        width = static_cast<std::int32_t>(in.U32(header + 4));
        height = static_cast<std::int32_t>(in.U32(header + 8));
        bitCount = in.U16(header + 14);
        compression = in.U32(header + 16);
        paletteCount = in.U32(header + 32);
    } else {
        throw std::runtime_error("Unknown bitmap header size " + std::to_string(headerSize));
    }
    in.Need(header, headerSize, "The bitmap header");
    // A negative height marks rows stored from the top down. The value is held in 64 bits, so
    // negating even the lowest 32-bit height is well defined.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width < 0)
        throw std::runtime_error("The bitmap has a negative width");
    if (icon) {
        if (height % 2 != 0)
            throw std::runtime_error("The icon image's height is not twice its height");
        // An icon's stored height counts the picture and its mask, so 64 stands for 32 rows. The
        // limits below are applied to the halved value.
        height /= 2;
    }
    CheckDimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

    std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (bitCount == 16)
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    std::size_t tableAt = header + headerSize;
    if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
        if (bitCount != 16 && bitCount != 32)
            throw std::runtime_error("Bit fields need 16 or 32 bits a pixel");
        // With a 40-byte header three or four masks follow it, and tableAt has to move past them.
        // From 52 bytes on they lie inside the header, at offset 40, so tableAt stays; from 56
        // bytes the alpha mask at offset 52 is read whichever count applies.
        const int count = compression == BI_ALPHABITFIELDS ? 4 : 3;
        // Version 4 and 5 headers hold the masks (and alpha) themselves.
        const std::size_t at = headerSize >= 52 ? header + 40 : tableAt;
        for (int i = 0; i < count; ++i)
            masks[i] = in.U32(at + 4 * i);
        if (headerSize >= 56)
            masks[3] = in.U32(header + 52);
        if (headerSize < 52)
            tableAt += 4 * count;
    } else if (compression != BI_RGB) {
        throw std::runtime_error("Compressed bitmaps (compression " + std::to_string(compression) + ") are not read");
    }

    std::uint32_t palette[256] = {};
    if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
        const std::uint32_t full = 1u << bitCount;
        // Zero stands for a full table, and larger counts are cut to what the pixel depth can
        // address, which keeps the loop below inside the 256 entries.
        if (paletteCount == 0 || paletteCount > full)
            paletteCount = full;
        // This one check covers the unchecked reads in the loop.
        in.Need(tableAt, paletteCount * paletteEntry, "The colour table");
        for (std::uint32_t i = 0; i < paletteCount; ++i) {
            const std::uint8_t* p = in.Data + tableAt + i * paletteEntry;
            palette[i] = 0xFF000000u | (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
        }
        tableAt += paletteCount * paletteEntry;
    } else if (bitCount != 16 && bitCount != 24 && bitCount != 32) {
        throw std::runtime_error("Bitmaps of " + std::to_string(bitCount) + " bits a pixel are not read");
    }
    // A given offset counts from the start of the data, not from the header; zero means that the
    // pixels follow the masks and colour table directly.
    const std::size_t bits = bitsOffset != 0 ? bitsOffset : tableAt;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes and take 16. The check that
    // follows covers every row that the pixel loop reads.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitCount + 31) / 32) * 4;
    in.Need(bits, static_cast<std::size_t>(stride * height), "The bitmap's pixels");
    const std::uint64_t maskStride = ((static_cast<std::uint64_t>(width) + 31) / 32) * 4;
    const std::size_t maskAt = bits + static_cast<std::size_t>(stride * height);
    // A missing or cut-off mask is not an error; the icon is then decoded without it.
    const bool hasMask = icon && maskAt <= in.Size && maskStride * height <= in.Size - maskAt;

    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    Surface out(static_cast<int>(width), static_cast<int>(height));
    bool anyAlpha = false;
    for (std::int64_t y = 0; y < height; ++y) {
        // Bottom-up data has its lowest row first, so output row 0 reads the last stored row.
        const std::uint8_t* row = in.Data + bits + stride * (topDown ? y : height - 1 - y);
        std::uint32_t* target = out.Row(static_cast<int>(y));
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t pixel;
            if (bitCount <= 8) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bitCount;
                // The leftmost pixel sits in the highest bits. With 4 bits and x 3, bit is 12, so
                // byte 1 is shifted by 8 - 4 - 4 = 0 and gives its low half. An index past the
                // table becomes opaque black.
                const std::uint32_t index = (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                pixel = index < paletteCount ? palette[index] : 0xFF000000u;
            } else if (bitCount == 24) {
                const std::uint8_t* p = row + x * 3;
                pixel = 0xFF000000u | (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
            } else {
                const std::uint8_t* p = row + x * (bitCount / 8);
                const std::uint32_t raw = bitCount == 16
                                              ? static_cast<std::uint32_t>(p[0] | (p[1] << 8))
                                              : static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                                                           (static_cast<std::uint32_t>(p[3]) << 24));
                const std::uint32_t a = bitCount == 32 && compression == BI_RGB ? raw >> 24
                                        : alpha.Mask != 0                       ? alpha.Read(raw)
                                                                                : 0xFF;
                // Colours are stored unmultiplied in this pass, since whether the fourth byte
                // means alpha is not known until the whole image has been seen.
                anyAlpha = anyAlpha || (bitCount == 32 && a != 0);
                pixel = (a << 24) | (red.Read(raw) << 16) | (green.Read(raw) << 8) | blue.Read(raw);
            }
            target[x] = pixel;
        }
    }
    // 32-bit pixels without any alpha are opaque; an icon without alpha takes its mask.
    const bool useAlpha = bitCount == 32 && (compression == BI_RGB ? anyAlpha : alpha.Mask != 0);
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint32_t* target = out.Row(static_cast<int>(y));
        const std::uint8_t* mask = hasMask ? in.Data + maskAt + maskStride * (topDown ? y : height - 1 - y) : nullptr;
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t p = target[x];
            std::uint32_t a = useAlpha ? p >> 24 : 0xFF;
            // A set mask bit means transparent, highest bit first: x 10 is bit 5 of byte 1. The
            // mask rows run in the same direction as the picture's.
            if (!useAlpha && mask != nullptr && ((mask[x / 8] >> (7 - x % 8)) & 1) != 0)
                a = 0;
            target[x] = Premultiply(a, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(out.Value);
    return out.Release();
}

struct PngSource {
    const std::uint8_t* Data;
    std::size_t Left;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    // Cairo expects exactly the requested length, so a short remainder is reported as a read error
    // instead of being delivered in part.
    if (length > source->Left)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->Data, length);
    source->Data += length;
    source->Left -= length;
    return CAIRO_STATUS_SUCCESS;
}

constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const Bytes& in) { return in.Size >= 8 && std::memcmp(in.Data, PngSignature, 8) == 0; }

cairo_surface_t* DecodePng(const Bytes& in) {
    // The size in the header is checked before the decoder allocates anything.
    if (in.Size < 24 || std::memcmp(in.Data + 12, "IHDR", 4) != 0)
        throw std::runtime_error("The PNG data has no header");
    // After the 8-byte signature come the chunk's length and its type at 12, which puts the width
    // at 16 and the height at 20. The length test above covers both fields.
    CheckDimensions(in.U32BigEndian(16), in.U32BigEndian(20));
    PngSource source{in.Data, in.Size};
    // The holder takes the surface even when decoding failed, so the throw below still releases
    // it.
    Surface decoded(cairo_image_surface_create_from_png_stream(ReadPng, &source));
    if (cairo_surface_status(decoded.Value) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("The PNG data cannot be read: ") +
                                 cairo_status_to_string(cairo_surface_status(decoded.Value)));
    const int width = cairo_image_surface_get_width(decoded.Value);
    const int height = cairo_image_surface_get_height(decoded.Value);
    // Cairo returns this format for pictures with transparency, already premultiplied, so it can
    // go out as it is.
    if (cairo_image_surface_get_format(decoded.Value) == CAIRO_FORMAT_ARGB32)
        return decoded.Release();
    // Opaque images come as RGB24 (or as fewer bits); draw them into ARGB32.
    Surface out(width, height);
    cairo_t* cr = cairo_create(out.Value);
    cairo_set_source_surface(cr, decoded.Value, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out.Value);
    return out.Release();
}

cairo_surface_t* DecodeIconImage(const Bytes& in) {
    if (IsPng(in))
        return DecodePng(in);
    // An icon's bitmap has no file header: its info header starts at 0, its pixels follow the
    // colour table, and its height includes the mask.
    return DecodeDib(in, 0, 0, true);
}

// An icon file: the largest image, of the most colours among equals.
cairo_surface_t* DecodeIco(const Bytes& in) {
    const std::uint32_t count = in.U16(4);
    if (count == 0 || count > MaxIconImages)
        throw std::runtime_error("The icon holds " + std::to_string(count) + " images");
    // Covers the direct reads of the directory bytes in the loop.
    in.Need(6, count * 16, "The icon directory");
    std::uint32_t best = 0, bestArea = 0, bestBits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + i * 16;
        // The size fields are single bytes, so 256 is written as 0.
        const std::uint32_t w = in.Data[entry] == 0 ? 256 : in.Data[entry];
        const std::uint32_t h = in.Data[entry + 1] == 0 ? 256 : in.Data[entry + 1];
        const std::uint32_t bits = in.U16(entry + 6);
        // Area decides first: 48x48 at 8 bits beats 32x32 at 32 bits. The comparisons are strict,
        // so of equal entries the earlier one stays.
        if (i == 0 || w * h > bestArea || (w * h == bestArea && bits > bestBits))
            best = i, bestArea = w * h, bestBits = bits;
    }
    const std::size_t entry = 6 + best * 16;
    const std::uint32_t size = in.U32(entry + 8), offset = in.U32(entry + 12);
    in.Need(offset, size, "The icon image");
    // The slice makes offsets inside the image count from its own start and keeps reads from
    // running into its neighbours. The directory's size served the choice alone; the real
    // dimensions come from the image's own header.
    return DecodeIconImage(Bytes{in.Data + offset, size});
}

cairo_surface_t* Decode(const Bytes& in, UINT kind) {
    switch (kind) {
    case ZRGDI_IMAGE_DIB: return DecodeDib(in, 0, 0, false);
    case ZRGDI_IMAGE_ICON_IMAGE: return DecodeIconImage(in);
    // Detection goes by leading bytes alone, with each length test ahead of the bytes it guards.
    // The other kinds skip it and trust the caller's choice of format.
    case ZRGDI_IMAGE_ANY:
        if (IsPng(in))
            return DecodePng(in);
        // The file header takes 14 bytes, so the info header starts there; the field at 10 gives
        // the place of the pixels.
        if (in.Size >= 2 && in.Data[0] == 'B' && in.Data[1] == 'M')
            return DecodeDib(in, 14, in.U32(10), false);
        if (in.Size >= 6 && in.U16(0) == 0 && in.U16(2) == 1)
            return DecodeIco(in);
        throw std::runtime_error("The data is not a PNG, BMP or ICO image");
    default: throw std::runtime_error("Unknown image kind");
    }
}

} // namespace

// The caller owns the returned surface and releases it with cairo_surface_destroy. On success the
// error buffer is left untouched. Exceptions are caught here because they must not pass into C
// callers.
extern "C" void* ZRGdi_DecodeImage(const void* data, size_t size, UINT kind, char* error, int errorSize) {
    std::string message;
    try {
        if (data == nullptr && size != 0)
            throw std::runtime_error("No data");
        return Decode(Bytes{static_cast<const std::uint8_t*>(data), data == nullptr ? 0 : size}, kind);
    } catch (const std::exception& e) {
        message = e.what();
    }
    if (error != nullptr && errorSize > 0) {
        // The message is cut to leave room for the terminator: an errorSize of 8 keeps 7 bytes. A
        // null buffer or a size of 0 or less skips the text, and null is still returned.
        const std::size_t n = std::min<std::size_t>(message.size(), static_cast<std::size_t>(errorSize) - 1);
        std::memcpy(error, message.data(), n);
        error[n] = 0;
    }
    return nullptr;
}
