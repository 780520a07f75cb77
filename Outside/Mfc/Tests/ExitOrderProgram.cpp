// A program that ends with window objects still alive, as programs do: a view held by a static
// object, so destroyed after the main thread's own objects (the framework's handle maps among
// them), and a temporary object a worker thread asked for that view's window outside any
// dispatch, which ends with the worker. Exit code 0 when both end cleanly; 3 when the view
// cannot be made; 4 when the worker's end destroyed the view's window.

#include <Outside/Mfc/AfxWin.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

std::unique_ptr<CWnd> g_view;

} // namespace

int main() {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    g_view = std::make_unique<CWnd>();
    if (!g_view->CreateEx(0, AfxRegisterWndClass(0), u"View", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr))
        return 3;
    HWND window = g_view->m_hWnd;
    std::thread([window] { CWnd::FromHandle(window); }).join();
    return ::IsWindow(window) ? 0 : 4;
}
