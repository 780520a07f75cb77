#pragma once

// Dalvo's main frame on a suite's own X server: 1600x1200 under openbox with Mesa's software
// OpenGL, each test in a folder of its own holding the view's shaders and the settings home.
// Include it after the program's headers (X11's macros).

#include "LasTestSupport.h"

#include <Shell/MainFrm.h>

#include <ZrTesting/FrameOnXServer.h>
#include <ZrTesting/TempFolder.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace DalvoTesting {

// The frame as the program has it, with its error boxes and status texts recorded.
class RecordingFrame : public CMainFrame {
public:
    void ShowErrorMessage(const CString& text) override { Errors.push_back(text.ToUtf8()); }
    void SetStatusText(const CString& text) override {
        Statuses.push_back(text.ToUtf8());
        CMainFrame::SetStatusText(text);
    }
    bool AskYesNo(const CString& text) override {
        Questions.push_back(text.ToUtf8());
        return Answer;
    }
    std::vector<std::string> Errors;
    std::vector<std::string> Statuses;
    std::vector<std::string> Questions;
    // What a question is answered.
    bool Answer = false;
};

// A command's state as the platform computes it for a menu or an element at its update.
struct ProbeUI : CCmdUI {
    void Enable(BOOL on) override {
        m_bEnableChanged = TRUE;
        Enabled = on;
    }
    void SetCheck(int check) override { Check = check; }
    BOOL Enabled = TRUE;
    int Check = 0;
};

inline ProbeUI Probe(CCmdTarget* target, UINT id) {
    ProbeUI ui;
    ui.m_nID = id;
    ui.DoUpdate(target, TRUE);
    return ui;
}

template <class Frame>
class FrameTest : public ZrTesting::FrameOnXServer<Frame> {
protected:
    using Fixture = ZrTesting::FrameOnXServer<Frame>;

    static void SetUpTestSuite() {
        // Under openbox: the frame asked for the whole screen keeps it with the manager's title
        // bar and borders; the pictures are of its client area.
        Fixture::StartXServer({.screen = "1600x1200x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
    }
    // The suite's SetUp calls this one first, then ShowFrame.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Fixture::SetUp());
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Path());
        WriteViewShaders();
        setenv("XDG_CONFIG_HOME", (m_folder.Path() / "config").c_str(), 1);
    }
    void TearDown() override {
        Fixture::TearDown();
        if (!m_previous.empty())
            std::filesystem::current_path(m_previous);
    }

    // Runs the messages until the window's picture stays the same for 200 ms (a loaded
    // machine draws late).
    void WaitUntilStill(::Window native) {
        std::string last;
        auto since = std::chrono::steady_clock::now();
        ZrTesting::PumpUntil([&] {
            cairo_surface_t* shot = ZrTesting::Screenshot(this->m_display, native);
            if (shot == nullptr)
                return false;
            cairo_surface_flush(shot);
            const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(shot));
            std::string now(data, static_cast<std::size_t>(cairo_image_surface_get_stride(shot)) *
                                      static_cast<std::size_t>(cairo_image_surface_get_height(shot)));
            cairo_surface_destroy(shot);
            const auto time = std::chrono::steady_clock::now();
            if (now != last) {
                last = std::move(now);
                since = time;
                return false;
            }
            return time - since >= std::chrono::milliseconds(200);
        });
    }

    ZrTesting::TempFolder m_folder;
    std::filesystem::path m_previous;
};

// Steps run one after another from a thread timer while the program's modal loops run; a step
// returns true when it is done. Buttons are posted, so no step waits in a loop.
class ModalSteps {
public:
    explicit ModalSteps(std::vector<std::function<bool()>> steps) : m_steps(std::move(steps)) {
        s_current = this;
        m_timer = SetTimer(nullptr, 0, 20, &ModalSteps::Tick);
    }
    ~ModalSteps() {
        KillTimer(nullptr, m_timer);
        s_current = nullptr;
    }
    ModalSteps(const ModalSteps&) = delete;
    ModalSteps& operator=(const ModalSteps&) = delete;
    std::size_t Done() const { return m_next; }

private:
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        ModalSteps* self = s_current;
        if (self == nullptr || self->m_busy || self->m_next >= self->m_steps.size())
            return;
        self->m_busy = true;
        if (self->m_steps[self->m_next]())
            ++self->m_next;
        self->m_busy = false;
    }
    static inline ModalSteps* s_current = nullptr;
    std::vector<std::function<bool()>> m_steps;
    std::size_t m_next = 0;
    bool m_busy = false;
    UINT_PTR m_timer = 0;
};

} // namespace DalvoTesting
