#pragma once

// Shared pieces of the Direct2D and DirectWrite layer.

#include <Outside/Com/ComCounted.h>
#include <Outside/Direct2D/DWrite.h>

#include <cairo.h>

#include <atomic>
#include <initializer_list>
#include <string>

namespace ZrD2D {

// Reference counting and QueryInterface over the interfaces an object answers for.
template <class Interface>
using Counted = Outside::Com::Answering<Interface>;

// Draws a text layout of this layer at (x, y) of the context's user space; false for an
// object of another kind. box, when given, receives the device-space bounds (left, top,
// right, bottom) of what is drawn.
bool DrawTextLayout(IDWriteTextLayout* layout, cairo_t* cr, float x, float y, bool clip, double* box = nullptr);

// UTF-16 (length units, or up to the terminator with -1) to UTF-8.
std::string ToUtf8(const WCHAR* text, long length);

} // namespace ZrD2D
