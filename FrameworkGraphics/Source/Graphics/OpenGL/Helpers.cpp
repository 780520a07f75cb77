/*
 * Translates the library's pixel format numbers into OpenGL's sized internal formats, and those
 * into the base format and component type used to describe pixel data. All three lookups scan one
 * constant table. The first is keyed by the pixel format; the other two take the sized format it
 * returned. A format without an entry ends in Fail.
 */
#include "Gl.h"

#include <Graphics/GraphicsHelpers.h>
#include <Graphics/OpenGL/Helpers.h>

namespace Graphics::OpenGL::Helpers {

namespace {

struct FormatRow {
    PixelFormat Format;
    GLenum Sized;
    GLenum Base; // 0: cannot be filled
    GLenum Type; // 0: cannot be filled
};

// The first column is the pixel format number and the second is unique as well, so either can
// serve as the key. Format 28, for example, gives GL_RGBA8, then GL_RGBA and GL_UNSIGNED_BYTE. A
// new row has to keep both columns unique, because the scans stop at the first match.
constexpr FormatRow Formats[] = {
    {2, GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {3, GL_RGBA32UI, GL_RGBA, GL_UNSIGNED_INT},
    {4, GL_RGBA32I, GL_RGBA, GL_INT},
    {6, GL_RGB32F, GL_RGB, GL_FLOAT},
    {7, GL_RGB32UI, GL_RGB, GL_UNSIGNED_INT},
    {8, GL_RGB32I, GL_RGB, GL_INT},
    {10, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {11, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
    {12, GL_RGBA16UI, GL_RGBA, GL_UNSIGNED_SHORT},
    {13, GL_RGBA16_SNORM, 0, 0},
    {14, GL_RGBA16I, GL_RGBA, GL_SHORT},
    {16, GL_RG32F, GL_RG, GL_FLOAT},
    {17, GL_RG32UI, GL_RG, GL_UNSIGNED_INT},
    {18, GL_RG32I, GL_RG, GL_INT},
    {20, GL_DEPTH32F_STENCIL8, 0, 0},
    {24, GL_RGB10_A2, GL_RGBA, 0},
    {25, GL_RGB10_A2UI, GL_RGBA, 0},
    {28, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {30, GL_RGBA8UI, GL_RGBA, GL_UNSIGNED_BYTE},
    {31, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE},
    {32, GL_RGBA8I, GL_RGBA, GL_BYTE},
    {34, GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {35, GL_RG16, GL_RG, GL_UNSIGNED_SHORT},
    {36, GL_RG16UI, GL_RG, GL_UNSIGNED_SHORT},
    {37, GL_RG16_SNORM, GL_RG, GL_SHORT},
    {38, GL_RG16I, GL_RG, GL_SHORT},
    {41, GL_R32F, GL_RED, GL_FLOAT},
    {42, GL_R32UI, GL_RED, GL_UNSIGNED_INT},
    {43, GL_R32I, GL_RED, GL_INT},
    {54, GL_R16F, GL_RED, GL_HALF_FLOAT},
    {56, GL_R16, GL_RED, GL_UNSIGNED_SHORT},
    {57, GL_R16UI, GL_RED, GL_UNSIGNED_SHORT},
    {58, GL_R16_SNORM, GL_RED, GL_SHORT},
    {59, GL_R16I, GL_RED, GL_SHORT},
    {61, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {62, GL_R8UI, GL_RED, GL_UNSIGNED_BYTE},
    {63, GL_R8_SNORM, GL_RED, GL_BYTE},
    {64, GL_R8I, GL_RED, GL_BYTE},
};

// Returns null for an unknown format and leaves the error text to the caller.
const FormatRow* RowOfSized(std::uint32_t sized) {
    for (const FormatRow& row : Formats)
        if (row.Sized == sized)
            return &row;
    return nullptr;
}

} // namespace

// Two messages tell the failures apart: 0 or 116 is outside the range, while 1 is inside it but
// has no row.
std::uint32_t GetSizedInternalFormat(PixelFormat format) {
    if (format < 1 || format > 115)
        GraphicsHelpers::Fail("Graphics::OpenGL::Helpers::GetSizedInternalFormat", "Unsupported format specified!");
    for (const FormatRow& row : Formats)
        if (row.Format == format)
            return row.Sized;
    GraphicsHelpers::Fail("Graphics::OpenGL::Helpers::GetSizedInternalFormat", "Unsupported format");
}

std::uint32_t GetBaseInternalFormat(std::uint32_t sizedFormat) {
    const FormatRow* row = RowOfSized(sizedFormat);
    if (row == nullptr || row->Base == 0)
        GraphicsHelpers::Fail("Graphics::OpenGL::Helpers::GetBaseInternalFormat",
                              "Cannot determine base format from enum!");
    return row->Base;
}

// A format can have a base and still no type: GL_RGB10_A2 passes GetBaseInternalFormat but fails
// here.
std::uint32_t GetBaseInternalFormatType(std::uint32_t sizedFormat) {
    const FormatRow* row = RowOfSized(sizedFormat);
    if (row == nullptr || row->Type == 0)
        GraphicsHelpers::Fail("Graphics::OpenGL::Helpers::GetBaseInternalFormatType",
                              "Cannot determine type from enum!");
    return row->Type;
}

} // namespace Graphics::OpenGL::Helpers
