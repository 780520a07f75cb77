/*
 * Declares the text side of the drawing layer. DWriteCreateFactory yields the factory, which makes
 * a text format from font settings and then a layout from a text, a format and a box; the layout
 * is measured with GetMetrics and drawn with ID2D1RenderTarget::DrawTextLayout. A layout is itself
 * a format, so paragraph settings can also be changed on a single layout. Positions and lengths in
 * the text count UTF-16 units.
 */
#pragma once

// DirectWrite of the window system layer, laid out with Pango: text formats, text layouts
// (alignment, word wrapping, trimming with an ellipsis sign, vertical reading) and their
// metrics. Sizes are device-independent units (1/96 inch).

#include <Outside/Direct2D/D2D1.h>

enum DWRITE_FACTORY_TYPE : UINT32 { DWRITE_FACTORY_TYPE_SHARED = 0, DWRITE_FACTORY_TYPE_ISOLATED = 1 };
// Only two values have names, but the fixed underlying type can carry any weight between them,
// such as 600. Pango uses the same scale, with 400 and 700 for the same weights.
enum DWRITE_FONT_WEIGHT : UINT32 { DWRITE_FONT_WEIGHT_NORMAL = 400, DWRITE_FONT_WEIGHT_BOLD = 700 };
enum DWRITE_FONT_STYLE : UINT32 {
    DWRITE_FONT_STYLE_NORMAL = 0,
    DWRITE_FONT_STYLE_OBLIQUE = 1,
    DWRITE_FONT_STYLE_ITALIC = 2
};
// Normal is 5 here but 4 in Pango's enumeration, so the value cannot be passed on as it is.
enum DWRITE_FONT_STRETCH : UINT32 { DWRITE_FONT_STRETCH_NORMAL = 5 };
// Leading and trailing follow the reading direction: leading is the left edge for left-to-right
// text and the right edge for right-to-left. Pango puts centre at 1 and right at 2 and has
// justification as a separate setting, so the values need a mapping.
enum DWRITE_TEXT_ALIGNMENT : UINT32 {
    DWRITE_TEXT_ALIGNMENT_LEADING = 0,
    DWRITE_TEXT_ALIGNMENT_TRAILING = 1,
    DWRITE_TEXT_ALIGNMENT_CENTER = 2,
    DWRITE_TEXT_ALIGNMENT_JUSTIFIED = 3
};
// Far comes before centre: 1 is the end of the box and 2 its middle.
enum DWRITE_PARAGRAPH_ALIGNMENT : UINT32 {
    DWRITE_PARAGRAPH_ALIGNMENT_NEAR = 0,
    DWRITE_PARAGRAPH_ALIGNMENT_FAR = 1,
    DWRITE_PARAGRAPH_ALIGNMENT_CENTER = 2
};
enum DWRITE_READING_DIRECTION : UINT32 {
    DWRITE_READING_DIRECTION_LEFT_TO_RIGHT = 0,
    DWRITE_READING_DIRECTION_RIGHT_TO_LEFT = 1,
    DWRITE_READING_DIRECTION_TOP_TO_BOTTOM = 2,
    DWRITE_READING_DIRECTION_BOTTOM_TO_TOP = 3
};
// Numbered differently from the reading direction: 0 is top to bottom here and left to right
// there. The two have to be at right angles to each other, so vertical reading needs a horizontal
// flow.
enum DWRITE_FLOW_DIRECTION : UINT32 {
    DWRITE_FLOW_DIRECTION_TOP_TO_BOTTOM = 0,
    DWRITE_FLOW_DIRECTION_BOTTOM_TO_TOP = 1,
    DWRITE_FLOW_DIRECTION_LEFT_TO_RIGHT = 2,
    DWRITE_FLOW_DIRECTION_RIGHT_TO_LEFT = 3
};
enum DWRITE_WORD_WRAPPING : UINT32 { DWRITE_WORD_WRAPPING_WRAP = 0, DWRITE_WORD_WRAPPING_NO_WRAP = 1 };
enum DWRITE_TRIMMING_GRANULARITY : UINT32 {
    DWRITE_TRIMMING_GRANULARITY_NONE = 0,
    DWRITE_TRIMMING_GRANULARITY_CHARACTER = 1,
    DWRITE_TRIMMING_GRANULARITY_WORD = 2
};
struct DWRITE_TRIMMING {
    DWRITE_TRIMMING_GRANULARITY granularity;
    UINT32 delimiter;
    UINT32 delimiterCount;
};
// Start 2 and length 3 cover the units 2, 3 and 4. Pango's attributes count UTF-8 bytes instead,
// so ranges must be converted: an accented e is one unit here and two bytes there.
struct DWRITE_TEXT_RANGE {
    UINT32 startPosition;
    UINT32 length;
};
struct DWRITE_TEXT_METRICS {
    float left;
    float top;
    float width; // without trailing white space
    float widthIncludingTrailingWhitespace;
    float height;
    float layoutWidth;
    float layoutHeight;
    UINT32 maxBidiReorderingDepth;
    UINT32 lineCount;
};

struct IDWriteFontCollection;

// Has no methods of its own: callers get one from CreateEllipsisTrimmingSign and pass it to
// SetTrimming.
struct __attribute__((visibility("default"))) IDWriteInlineObject : IUnknown {
protected:
    ~IDWriteInlineObject() = default;
};

struct __attribute__((visibility("default"))) IDWriteTextFormat : IUnknown {
    virtual HRESULT SetTextAlignment(DWRITE_TEXT_ALIGNMENT alignment) = 0;
    virtual HRESULT SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT alignment) = 0;
    virtual HRESULT SetWordWrapping(DWRITE_WORD_WRAPPING wrapping) = 0;
    virtual HRESULT SetReadingDirection(DWRITE_READING_DIRECTION direction) = 0;
    virtual HRESULT SetFlowDirection(DWRITE_FLOW_DIRECTION direction) = 0;
    virtual HRESULT SetTrimming(const DWRITE_TRIMMING* trimming, IDWriteInlineObject* sign) = 0;
    virtual DWRITE_TEXT_ALIGNMENT GetTextAlignment() = 0;
    virtual DWRITE_PARAGRAPH_ALIGNMENT GetParagraphAlignment() = 0;
    virtual DWRITE_WORD_WRAPPING GetWordWrapping() = 0;
    virtual DWRITE_READING_DIRECTION GetReadingDirection() = 0;
    virtual DWRITE_FLOW_DIRECTION GetFlowDirection() = 0;
    virtual HRESULT GetTrimming(DWRITE_TRIMMING* trimming, IDWriteInlineObject** sign) = 0;
    virtual float GetFontSize() = 0;
    // UTF-16 family name, without its terminator when it does not fit.
    virtual HRESULT GetFontFamilyName(WCHAR* name, UINT32 size) = 0;

protected:
    ~IDWriteTextFormat() = default;
};

struct __attribute__((visibility("default"))) IDWriteTextLayout : IDWriteTextFormat {
    virtual HRESULT SetMaxWidth(float width) = 0;
    virtual HRESULT SetMaxHeight(float height) = 0;
    virtual HRESULT SetFontWeight(DWRITE_FONT_WEIGHT weight, DWRITE_TEXT_RANGE range) = 0;
    virtual float GetMaxWidth() = 0;
    virtual float GetMaxHeight() = 0;
    // Also gives the range around position that shares this weight; asking again at startPosition
    // + length walks through the text run by run.
    virtual HRESULT GetFontWeight(UINT32 position, DWRITE_FONT_WEIGHT* weight, DWRITE_TEXT_RANGE* range) = 0;
    virtual HRESULT GetMetrics(DWRITE_TEXT_METRICS* metrics) = 0;

protected:
    ~IDWriteTextLayout() = default;
};

struct __attribute__((visibility("default"))) IDWriteFactory : IUnknown {
    // The collection must be null (the system fonts).
    virtual HRESULT CreateTextFormat(const WCHAR* family, IDWriteFontCollection* collection, DWRITE_FONT_WEIGHT weight,
                                     DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch, float size,
                                     const WCHAR* locale, IDWriteTextFormat** format) = 0;
    // The length is given apart from the text, so a part of a longer string can be laid out
    // without a terminator.
    virtual HRESULT CreateTextLayout(const WCHAR* text, UINT32 length, IDWriteTextFormat* format, float maxWidth,
                                     float maxHeight, IDWriteTextLayout** layout) = 0;
    virtual HRESULT CreateEllipsisTrimmingSign(IDWriteTextFormat* format, IDWriteInlineObject** sign) = 0;

protected:
    ~IDWriteFactory() = default;
};

ZR_DEFINE_IID(IDWriteFactory, 0xb859ee5a, 0xd838, 0x4b5b, 0xa2, 0xe8, 0x1a, 0xdc, 0x7d, 0x93, 0xdb, 0x48);

// Takes IUnknown** where D2D1CreateFactory takes void**, so the address of an IDWriteFactory
// pointer needs a cast.
ZR_D2D_EXPORT HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE type, REFIID riid, IUnknown** factory);

// The layer's own entry point for tests and layout: the Pango layout a text layout draws
// (a PangoLayout*, owned by the text layout; null for another object). Its units are
// device-independent units times PANGO_SCALE.
ZR_D2D_EXPORT void* ZRDirectWrite_GetPangoLayout(IDWriteTextLayout* layout);
