#pragma once

// Drives the planning dialogs from inside their modal loops: steps run one after another on
// a timer of the dialog window, message boxes are answered and recorded, and the test's
// shape layers and activities are made here.

#include "PlanningWindow.h"

#include <Tarsel/Activity.h>
#include <ZR/Api/Spatial/Shape.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace PlanningTesting {

// A step returns false to be run again on the next tick.
using Step = std::function<bool(HWND dialog)>;

class DialogDriver {
public:
    explicit DialogDriver(std::vector<Step> steps, std::chrono::milliseconds deadline = std::chrono::seconds(20));
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    HWND Dialog() const { return m_dialog; }
    int Shown() const { return m_shown; }
    // Every step ran; false when the deadline closed the dialog first.
    bool Finished() const { return m_next == m_steps.size(); }

private:
    void Tick(UI::impl::WindowImpl& window);

    std::vector<Step> m_steps;
    std::chrono::milliseconds m_deadline;
    std::chrono::steady_clock::time_point m_start;
    std::size_t m_next = 0;
    HWND m_dialog = nullptr;
    int m_shown = 0;
    bool m_running = false;
};

struct BoxSeen {
    std::u16string Caption;
    std::u16string Text;
};

// The next message box of this thread is answered with Return (its default button) and
// recorded.
void AnswerNextMessageBox();
std::vector<BoxSeen> TakeMessageBoxes();

// Keys of the X key codes the window system reads.
inline constexpr unsigned KeyEscape = 9;
inline constexpr unsigned KeyReturn = 36;
void PressKey(HWND dialog, unsigned keycode);

std::u16string TextOf(HWND window);
void SetText(HWND window, const std::u16string& text);
void Command(HWND dialog, int id);

// The dialog's list view and its rows.
HWND ListOf(HWND dialog);
std::u16string CellText(HWND list, int row, int column);
bool RowShown(HWND list, int row);
int GroupOf(HWND list, int row);
std::u16string GroupHeader(HWND list, int groupId);
void SelectRows(HWND list, const std::vector<int>& rows);
void CheckRow(HWND list, int row, bool checked);

// A power-line layer: one shape per (name, id, voltage); a voltage left out is not set.
struct LineShape {
    std::string Name;
    std::int64_t Id;
    std::optional<std::int64_t> Voltage;
};
ZR::Spatial::Shape::ShapeLayer PowerLineLayer(const std::vector<LineShape>& shapes);

// An activity with the dates of 2025-03-05 and the given span and power line.
Tarsel::Activity MakeActivity(std::int32_t powerlineId, std::int32_t spanId, const std::string& spanName);
Data::DateTime Date(int year, int month, int day);

} // namespace PlanningTesting
