// A window program for the lost-display tests: it waits, paints without end, or tracks a
// menu, says "ready" on stdout once its window is up, and reports how its loop ended.
// Exit code 3 when the message loop ended with an error, 4 for a wrong start.

#include <Outside/User/User.h>

#include <cstdio>
#include <cstring>

namespace {

// The single argument picks a mode, and the flags set from it before the window exists steer the
// window procedure: when to print the ready line and whether to ask for another paint. In menu
// mode messages are handled inside TrackPopupMenuEx, so a timer tick rather than a paint reports
// that the menu is up. Once the menu has closed, the same message loop as in the other modes runs,
// and its result becomes the exit code.
bool g_painting = false;
bool g_inMenu = false;
bool g_told = false;

// Paints and timer ticks both come here repeatedly, so the flag keeps it to one line. The flush is
// needed because stdout to a pipe is fully buffered, and a reader would wait for a line still held
// in this process.
void Ready() {
    if (g_told)
        return;
    g_told = true;
    std::printf("ready\n");
    std::fflush(stdout);
}

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        static int shade = 0;
        HBRUSH brush = CreateSolidBrush(RGB(shade, 80, 160));
        shade = (shade + 7) % 256;
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        if (g_painting) {
            Ready();
            // This has to follow BeginPaint, which clears the update region: invalidating
            // afterwards leaves a new WM_PAINT due, so painting never pauses.
            InvalidateRect(window, nullptr, FALSE);
        } else if (!g_inMenu) {
            Ready();
        }
        return 0;
    }
    case WM_TIMER:
        if (g_inMenu && ZRUser_GetMenuWindow() != nullptr)
            Ready();
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    g_painting = std::strcmp(mode, "paint") == 0;
    g_inMenu = std::strcmp(mode, "menu") == 0;
    if (!g_painting && !g_inMenu && std::strcmp(mode, "wait") != 0) {
        std::fprintf(stderr, "usage: %s wait|paint|menu\n", argv[0]);
        return 4;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Procedure;
    wc.lpszClassName = u"LostDisplayProgram";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, u"LostDisplayProgram", u"lost display", WS_OVERLAPPEDWINDOW, 20, 20, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr || std::strcmp(ZRUser_GetBackendName(), "x11") != 0) {
        std::fprintf(stderr, "no window on X11\n");
        return 4;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (g_inMenu) {
        HMENU menu = CreatePopupMenu();
        char16_t text[] = u"Item";
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_ID | MIIM_STRING;
        item.wID = 7;
        item.dwTypeData = text;
        InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &item);
        SetTimer(window, 1, 50, nullptr);
        // With TPM_RETURNCMD the result is the chosen item's id, here 7, or 0 when the menu closes
        // without a choice.
        const BOOL chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD, 40, 40, window, nullptr);
        std::fprintf(stderr, "menu closed: %d\n", static_cast<int>(chosen));
        g_inMenu = false;
    }
    MSG msg;
    BOOL got;
    // GetMessageW has three outcomes: 0 for WM_QUIT, -1 for an error, and otherwise a message. A
    // plain truth test would dispatch a stale msg after -1.
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            std::fprintf(stderr, "message loop ended: error %u\n", static_cast<unsigned>(GetLastError()));
            return 3;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
