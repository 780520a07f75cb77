/*
 * Implements a backend with no display behind it: the window calls do nothing, and the only state
 * is a keyboard map and a clipboard held in memory. CreateTop returns 0, the value for which the
 * painting code's Present skips the backend, so drawing ends in the top window's surface.
 */
#include "Backend.h"

#include <xkbcommon/xkbcommon.h>

#include <mutex>

namespace Outside::User {
namespace {

// Top-level windows are their surfaces only; input comes from the injection calls.
class OffscreenBackend final : public Backend {
public:
    OffscreenBackend() {
        // Without the environment's names, the layout is the one given here, whatever the machine
        // is set to.
        m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        if (m_context != nullptr) {
            const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
            m_keymap = xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        }
    }
    ~OffscreenBackend() override {
        // Both calls accept null, so a constructor that got only halfway needs no test here.
        xkb_keymap_unref(m_keymap);
        xkb_context_unref(m_context);
    }

    const char* Name() const override { return "offscreen"; }
    unsigned long CreateTop(HWND, const RECT&, const std::string&, bool) override { return 0; }
    void DestroyTop(unsigned long) override {}
    void ShowTop(unsigned long, bool) override {}
    void PlaceTop(unsigned long, const RECT&) override {}
    void SetTitle(unsigned long, const std::string&) override {}
    void SetOpacity(unsigned long, std::uint8_t) override {}
    void Focus(unsigned long) override {}
    void SetCursor(unsigned long, int) override {}
    void Present(unsigned long, cairo_surface_t*, const RECT&) override {}
    void Pump() override {}
    // There is no connection to wait on, hence no descriptor.
    int Descriptor() const override { return -1; }
    unsigned SystemDpi() const override { return 96; }
    // The backend keeps ownership; the result is null if the context or the keymap could not be
    // made.
    xkb_keymap* Keymap() const override { return m_keymap; }
    void SetClipboard(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_clipboard = text;
    }
    std::string GetClipboard() override {
        std::lock_guard lock(m_mutex);
        return m_clipboard;
    }

private:
    std::mutex m_mutex;
    std::string m_clipboard;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
};

} // namespace

std::unique_ptr<Backend> CreateOffscreenBackend() { return std::make_unique<OffscreenBackend>(); }

} // namespace Outside::User
