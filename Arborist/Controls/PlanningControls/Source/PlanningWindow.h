#pragma once

// The frame every planning dialog stands on: the window, its owner, its root layout, the
// button row, the report list, the error box and the modal loop.

#include <UI/ControlBase.h>
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <UI/Window.h>

#ifndef LVS_EX_AUTOCHECKSELECT
#define LVS_EX_AUTOCHECKSELECT 0x08000000
#endif

#include <Arb/Controls/PlanningControls.h>
#include <Data/DateTime.h>
#include <Geometry/Color4.h>
#include <Tarsel/Activity.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Arb::Controls::impl {

// The group of the power-line systems of another voltage, and of rows whose power line no
// shape of the layer names.
inline constexpr int OtherSystemsGroup = 1000000;
inline constexpr const char* OtherSystemsHeader = "Ostali daljnovodni sistemi";

// A colour of full opacity.
Geometry::Color4<float> Rgb(int red, int green, int blue);

// A dialog window built and owned by the frame; its handles die with it.
struct PlanningWindow {
    Core::Ptr<UI::impl::WindowImpl> Window;
    UI::StackLayout Root;

    UI::impl::WindowImpl* operator->() const { return Window.operator->(); }
    UI::Control AsControl() const { return UI::Control(Window); }
};

// The window class of a dialog with the application icon, registered once by the caller's
// function-local static.
Core::Ptr<UI::impl::WindowClassImpl> CreateDialogClass(const std::u16string& name);

// Creates the window (width and height at 96 DPI), centres it over the parent, drops the clip
// styles, makes the parent its owner and gives it a vertical root layout with margins 5. A
// parent that is no top-level window of the framework throws before anything is shown.
PlanningWindow CreatePlanningWindow(const Core::Ptr<UI::impl::WindowClassImpl>& windowClass, const UI::Control& parent,
                                    const std::u16string& title, int width, int height);

// A push button; command 2 closes the window.
UI::HwndControl AddButton(PlanningWindow& window, std::vector<UI::HwndControl>& buttons, const std::string& text,
                          int id);
// The row of buttons as the last entry of the root layout (fixed 60, margins 5).
void AddButtonRow(PlanningWindow& window, const std::vector<UI::HwndControl>& buttons);

// A report list of callback rows (WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_REPORT).
class UI::ListView CreateReportList(PlanningWindow& window);

// A row's check box and its selection follow each other (what LVS_EX_AUTOCHECKSELECT asks
// of the list).
void FollowSelectionWithChecks(class UI::ListView& list);

// Sets the item count and puts each row into its group (the list keeps the group of a row;
// it does not ask for it).
void SetRows(class UI::ListView& list, int count, const std::function<int(int row)>& groupOf);

// A control entry of the root layout: fixed height at 96 DPI, or fills (weight 1) for 0.
void AddEntry(PlanningWindow& window, HWND control, int fixedHeight);

// "Napaka" over the dialog with the error mark.
void ShowError(HWND dialog, const std::string& message);

// Shows the window and runs its modal loop until it is closed.
void RunModal(PlanningWindow& window, bool alertable);

// "%04d-%02d-%02d" of a date-time; empty when there is none.
std::string DateText(const Data::DateTime& date);

// Whether a link may go to the shell: an absolute http or https address with a host and no
// control character or blank.
bool IsOpenableUrl(const std::string& url);
// Opens an activity's protocol link with the desktop's handler; a link that is not an
// openable address starts nothing and is logged.
void OpenProtocolUrl(const std::optional<std::string>& url);

// Called with each dialog window just before its modal loop starts (tests drive the dialogs
// through it); null removes it.
void SetModalHook(std::function<void(UI::impl::WindowImpl&)> hook);

// The default archive description for a day: a new identifier, "{d}.{m}.{yyyy} Podatkovni
// arhiv" and the year plus 11.
std::string PlanningArchiveName(int day, int month, int year);
PlanningInformation DefaultPlanningInformation(int day, int month, int year);
// The target year as typed: blanks and a sign first, digits up to the first other character.
// Throws with the text shown to the user when there is no digit or the number needs more
// than 32 bits.
std::int32_t ParseYear(const std::string& text);
// Why an archive name cannot go into the server's command line (a double quote or a control
// character); empty when it can.
std::string NameRefusal(const std::u16string& name);

// The activities as CSV text, as the export writes it. Throws with the conversion's message.
std::string ActivitiesToCsv(const std::vector<Tarsel::Activity>& activities);
// The export's file name: ".csv" unless the name ends with it.
std::string CsvExportPath(const std::string& path);
// Writes the text through a temporary file beside the target, renamed over it. Throws with
// the system's message.
void WriteFileReplacing(const std::string& path, const std::string& text);

} // namespace Arb::Controls::impl
