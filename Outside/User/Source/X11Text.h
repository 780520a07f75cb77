#pragma once

// Texts the X11 back end reads from the server and writes to it.

#include <X11/Xlib.h>

#include <string>

namespace Outside::User {

// The Xft.dpi resource of the display (48 to 960), else 96.
unsigned ReadDpi(Display* display);

// The Latin-1 form of a UTF-8 text, '?' for every character outside Latin-1; false when
// there was one.
bool Latin1Of(const std::string& utf8, std::string& latin1);

// A window's title: WM_NAME as STRING (Latin-1) when every character fits, else
// COMPOUND_TEXT; _NET_WM_NAME (`netName`, of type `utf8`) in UTF-8 for current window managers.
void WriteTitle(Display* display, ::Window native, const std::string& title, Atom netName, Atom utf8);

} // namespace Outside::User
