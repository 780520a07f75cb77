/*
 * Drives a modal dialog from inside its own message loop, where the test's thread is stuck until
 * the dialog closes. A process-wide hook catches the dialog as it opens and puts a timer on it,
 * and each tick tries the current step until that step reports that it is done. Message boxes are
 * answered by a separate thread timer, which records their texts for the test to collect. The
 * remaining functions read and operate controls through window messages, or build sample data.
 * Both the driver and the box timer must be in place before the call that opens the window.
 */
#include "DialogDriver.h"

#include <Core/Utf.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <gtest/gtest.h>

#include <utility>

namespace PlanningTesting {

// The deadline counts from the opening of the dialog, not from this constructor. The hook holds a
// pointer to this driver, so the destructor has to clear it. Each dialog that opens starts the
// steps from the first one again.
DialogDriver::DialogDriver(std::vector<Step> steps, std::chrono::milliseconds deadline)
    : m_steps(std::move(steps)), m_deadline(deadline) {
    Arb::Controls::impl::SetModalHook([this](UI::impl::WindowImpl& window) {
        m_dialog = window.GetHandle();
        ++m_shown;
        m_next = 0;
        m_start = std::chrono::steady_clock::now();
        window.AddTimer(10, [this, &window] { Tick(window); });
    });
}

DialogDriver::~DialogDriver() { Arb::Controls::impl::SetModalHook(nullptr); }

void DialogDriver::Tick(UI::impl::WindowImpl& window) {
    // A step that opens a message box waits in the box's loop, where this timer still fires.
    if (m_running)
        return;
    // When the steps have run out the driver does nothing more; the dialog stays open unless a
    // step has closed it.
    if (m_next == m_steps.size())
        return;
    if (std::chrono::steady_clock::now() - m_start > m_deadline) {
        ADD_FAILURE() << "the dialog's steps did not finish; step " << m_next << " waits";
        // One beyond the value reached after the last step, so a run that timed out is not
        // mistaken for a complete one.
        m_next = m_steps.size() + 1;
        window.Close();
        return;
    }
    m_running = true;
    // A step that returns false is called again at the next tick, which is how the waiting steps
    // poll. At most one step runs per tick, so messages are handled between steps.
    const bool done = m_steps[m_next](window.GetHandle());
    m_running = false;
    if (done && m_next < m_steps.size())
        ++m_next;
}

namespace {

// A timer procedure gets no pointer of the caller's, so the boxes it has seen are kept in a static
// list.
std::vector<BoxSeen>& Boxes() {
    static std::vector<BoxSeen> boxes;
    return boxes;
}

void AnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
    // A message box is a pop-up whose text is its child without an id.
    HWND box = GetForegroundWindow();
    if (box == nullptr || (GetWindowLongPtrW(box, GWL_STYLE) & WS_POPUP) == 0 || GetDlgItem(box, 0) == nullptr)
        return;
    // Until a box is found the timer keeps firing and looking. It is stopped before the key is
    // pressed, so one call answers one box, and the texts are read first because Return closes the
    // box.
    KillTimer(nullptr, id);
    BoxSeen seen{TextOf(box), TextOf(GetDlgItem(box, 0))};
    Boxes().push_back(std::move(seen));
    PressKey(box, KeyReturn);
}

BOOL FindList(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<HWND*>(data);
    // Recognises a list view by its answer to LVM_GETHEADER, not by its class name. Returning
    // FALSE ends the enumeration at the first match.
    if (*found == nullptr && SendMessageW(window, LVM_GETHEADER, 0, 0) != 0) {
        *found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

void AnswerNextMessageBox() { SetTimer(nullptr, 0, 5, &AnswerBox); }

std::vector<BoxSeen> TakeMessageBoxes() { return std::exchange(Boxes(), {}); }

void PressKey(HWND dialog, unsigned keycode) {
    ZRUser_InjectKey(dialog, keycode, TRUE);
    ZRUser_InjectKey(dialog, keycode, FALSE);
}

std::u16string TextOf(HWND window) {
    if (window == nullptr)
        return {};
    // The buffer has one character more for the terminator and is then cut to the count really
    // copied: "abc" needs 4 and ends with 3.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void SetText(HWND window, const std::u16string& text) { SetWindowTextW(window, text.c_str()); }

void Command(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

HWND ListOf(HWND dialog) {
    HWND found = nullptr;
    EnumChildWindows(dialog, &FindList, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::u16string CellText(HWND list, int row, int column) {
    char16_t buffer[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 512;
    const LRESULT length =
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return std::u16string(buffer, static_cast<std::size_t>(length));
}

bool RowShown(HWND list, int row) {
    RECT rect{};
    // The left field is an input here: it tells the control which rectangle is wanted, before the
    // control overwrites it.
    rect.left = LVIR_BOUNDS;
    return SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)) != 0;
}

int GroupOf(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_GROUPID;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iGroupId;
}

std::u16string GroupHeader(HWND list, int groupId) {
    char16_t buffer[256] = {};
    LVGROUP group{};
    group.cbSize = sizeof group;
    group.mask = LVGF_HEADER;
    group.pszHeader = buffer;
    group.cchHeader = 256;
    if (SendMessageW(list, LVM_GETGROUPINFO, static_cast<WPARAM>(groupId), reinterpret_cast<LPARAM>(&group)) < 0)
        return {};
    // The text is read through the structure's pointer, since the control may set it to its own
    // string instead of filling the buffer.
    return group.pszHeader != nullptr ? std::u16string(group.pszHeader) : std::u16string();
}

void SelectRows(HWND list, const std::vector<int>& rows) {
    // Adds each row to the selection and does not itself deselect others.
    for (int row : rows) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

void CheckRow(HWND list, int row, bool checked) {
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    // A list view keeps its check box as a state image in bits 12 to 15: index 1 is unchecked and
    // 2 is checked, so a checked row gets 0x2000.
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

ZR::Spatial::Shape::ShapeLayer PowerLineLayer(const std::vector<LineShape>& shapes) {
    auto made = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(0);
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer(made.GetRaw());
    // The attributes are added before any shape because the values below are set by attribute
    // name.
    for (const auto& [name, type] : {std::pair{"Name", 19}, std::pair{"Id", 5}, std::pair{"Voltage", 5}})
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->AddAttributeHeader(name, type, error); });
    for (const LineShape& line : shapes) {
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
        auto set = [&](const char* name, const Data::Variant& value) {
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name, &value, error); });
        };
        set("Name", Data::Variant::FromString(line.Name));
        set("Id", Data::Variant(line.Id));
        if (line.Voltage)
            set("Voltage", Data::Variant(*line.Voltage));
    }
    return ZR::Spatial::Shape::ShapeLayer(layer);
}

Data::DateTime Date(int year, int month, int day) {
    char text[32];
    // The zero padding gives the fixed-width form of ISO 8601: 2025, 3, 5 becomes
    // 2025-03-05T10:00:00Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT10:00:00Z", year, month, day);
    return Data::DateTime::FromIso8601(text);
}

Tarsel::Activity MakeActivity(std::int32_t powerlineId, std::int32_t spanId, const std::string& spanName) {
    Tarsel::Activity activity;
    activity.year = 2025;
    activity.powerlineId = powerlineId;
    activity.spanId = spanId;
    activity.spanName = spanName;
    activity.type = Tarsel::ActivityType::Finding;
    activity.shortName = "Drevo " + spanName;
    activity.description = "Opis " + spanName;
    // The three dates fall on successive days, so a test that confuses two of them sees a
    // different value.
    activity.detectionDate = Date(2025, 3, 5);
    activity.inserted = Date(2025, 3, 6);
    activity.updated = Date(2025, 3, 7);
    return activity;
}

} // namespace PlanningTesting
