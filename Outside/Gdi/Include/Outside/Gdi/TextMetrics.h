#pragma once

// Metrics of a device context's selected font, for layers that place glyphs themselves
// (the OpenGL layer's bitmap fonts).

#include <Outside/Gdi/Gdi.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW;

// Height, ascent and descent of a line of the selected font (as TextOutW lays it out: the
// baseline lies tmAscent below the y given), its average and widest character and weight.
ZRGDI_API BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

#ifdef __cplusplus
}
static_assert(sizeof(TEXTMETRICW) == 60);
#endif
