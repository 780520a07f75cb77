/*
 * Reads the display's DPI and writes window titles for X11, converting UTF-8 on the way. ReadDpi
 * parses the server's resource string on each call and keeps nothing. WriteTitle runs the title
 * through Latin1Of, which both decides how WM_NAME is encoded and supplies the bytes for the plain
 * form, then stores the UTF-8 original beside it.
 */
#include "X11Text.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>

namespace Outside::User {

unsigned ReadDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr)
        return 96;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    unsigned dpi = 96;
    char* type = nullptr;
    XrmValue value{};
    if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        const double parsed = std::strtod(value.addr, nullptr);
        // The range test also covers text that is no number, for which strtod gives 0, so 96
        // stays. Adding 0.5 before the cast rounds: 143.6 becomes 144.1 and then 144.
        if (parsed >= 48 && parsed <= 960)
            dpi = static_cast<unsigned>(parsed + 0.5);
    }
    // Only now, since value.addr points into the database's own memory.
    if (database != nullptr)
        XrmDestroyDatabase(database);
    return dpi;
}

bool Latin1Of(const std::string& utf8, std::string& latin1) {
    latin1.clear();
    bool all = true;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::uint32_t c = lead;
        std::size_t length = 1;
        if (lead >= 0xF0)
            length = 4, c = lead & 0x07;
        else if (lead >= 0xE0)
            length = 3, c = lead & 0x0F;
        else if (lead >= 0xC0)
            length = 2, c = lead & 0x1F;
        else if (lead >= 0x80)
            c = 0xFFFD; // a stray continuation byte
        if (i + length > utf8.size()) {
            c = 0xFFFD;
            length = utf8.size() - i;
        } else {
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(utf8[i + k]);
                if ((next & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    // Skips just the bytes already read: for E2 41 the lead becomes one '?' and
                    // the 41 is read next as 'A'.
                    length = k;
                    break;
                }
                c = (c << 6) | (next & 0x3F);
            }
        }
        i += length;
        if (c <= 0xFF) {
            latin1 += static_cast<char>(c);
        } else {
            latin1 += '?';
            all = false;
        }
    }
    return all;
}

void WriteTitle(Display* display, ::Window native, const std::string& title, Atom netName, Atom utf8) {
    std::string latin1;
    const bool fits = Latin1Of(title, latin1);
    XTextProperty property{};
    char* list[] = {const_cast<char*>(title.c_str())};
    if (!fits && Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &property) == Success) {
        XSetWMName(display, native, &property);
        XFree(property.value);
    } else {
        // Here value borrows latin1's buffer, so unlike the converted property it must not go to
        // XFree.
        property.value = reinterpret_cast<unsigned char*>(latin1.data());
        property.encoding = XA_STRING;
        property.format = 8;
        property.nitems = latin1.size();
        XSetWMName(display, native, &property);
    }
    XChangeProperty(display, native, netName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

} // namespace Outside::User
