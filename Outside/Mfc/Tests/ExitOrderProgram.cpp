// A program that ends with window objects still alive, as programs do: a view held by a static
// object, so destroyed after the main thread's own objects (the framework's handle maps among
// them), which must still get its destruction message, and a temporary object a worker thread
// asked for that view's window outside any dispatch, which ends with the worker and leaves the
// window be. Exit code 0 when both end cleanly; 3 when the view cannot be made; 4 when the
// worker's end destroyed the view's window. The view writes "view destroyed" on WM_DESTROY.

#include <Outside/Mfc/AfxWin.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

class View : public CWnd {
public:
    void OnDestroy() { std::fputs("view destroyed\n", stderr); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(View, CWnd)
ON_WM_DESTROY()
END_MESSAGE_MAP()

// Destroys the window first, as its frame would, then the object.
struct DestroyFirst {
    void operator()(View* view) const {
        if (view->m_hWnd != nullptr)
            view->DestroyWindow();
        delete view;
    }
};

std::unique_ptr<View, DestroyFirst> g_view;

} // namespace

int main() {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    g_view.reset(new View());
    if (!g_view->CreateEx(0, AfxRegisterWndClass(0), u"View", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr))
        return 3;
    HWND window = g_view->m_hWnd;
    std::thread([window] { CWnd::FromHandle(window); }).join();
    return ::IsWindow(window) ? 0 : 4;
}
