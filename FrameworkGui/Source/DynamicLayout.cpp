/*
 * Arranges controls and nested layouts in a row or column inside a parent window and lets the user
 * drag the splitters between them. Messages of the parent lead to Update, which measures the
 * client area, clears the old splitter records and runs Arrange; Arrange moves the windows and
 * registers the splitters anew, nested stacks included. Mouse messages go to the splitter
 * controller, which shows a floating band during a drag. On release it hands the distance to the
 * owning stack, whose size rules change, and the next Update makes the result visible. Initialize
 * has to run first, as it creates the controller and hooks the messages.
 */
#include <UI/DynamicLayout.h>

#include <UI/HwndControl.h>

#include <Core/LogRecord.h>
#include <Outside/Gdi/Gdi.h>
#include <Platform/RichError.h>
#include <UI/Theme.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace UI::impl {

namespace {

constexpr const char* Source = "FrameworkGui/Source/DynamicLayout";
// The order matters: Initialize and the destructor pair this table by index with m_handlers, and
// Initialize also with its local table of handlers.
constexpr int LayoutMessages[6] = {WM_SIZE,        WM_DPICHANGED, WM_MOUSEMOVE,
                                   WM_LBUTTONDOWN, WM_LBUTTONUP,  WM_CAPTURECHANGED};

// A null control is a valid answer, as a nested stack has no parent of its own. A control that was
// set but has since died throws instead, so callers need to test for null alone.
ControlBaseImpl* Alive(ControlBaseImpl* control, const std::weak_ptr<Internal::ControlLife>& life) {
    if (control == nullptr)
        return nullptr;
    const auto held = life.lock();
    if (held == nullptr || !held->Alive)
        throw std::runtime_error("Object is no longer alive");
    return control;
}

} // namespace

// ---- StackLayoutImpl

StackLayoutImpl::StackLayoutImpl(int dpi) : m_dpi(dpi) {}

// With no parent the stack starts at 96 DPI, the base at which Scaled sizes equal pixels, until
// SetDpi gives it another value.
StackLayoutImpl::StackLayoutImpl(ControlBaseImpl* parent)
    : m_parent(parent), m_parentLife(parent != nullptr ? parent->GetLife() : nullptr),
      m_dpi(parent != nullptr ? GetWindowDpi(parent->GetHandle()) : 96) {}

// The handlers capture this, so they must leave the parent before the stack goes.
StackLayoutImpl::~StackLayoutImpl() {
    // The life is tested by hand here because Parent() throws for a dead parent, and an exception
    // leaving a destructor ends the program.
    const auto life = m_parentLife.lock();
    if (m_parent != nullptr && life != nullptr && life->Alive)
        for (std::size_t i = 0; i < m_handlers.size(); ++i)
            if (m_handlers[i] != 0)
                m_parent->RemoveMessageHandler(LayoutMessages[i], m_handlers[i]);
}

ControlBaseImpl* StackLayoutImpl::Parent() const { return Alive(m_parent, m_parentLife); }

void StackLayoutImpl::Initialize() {
    ControlBaseImpl* parent = Parent();
    if (parent == nullptr)
        return;
    // The controller's constructor dereferences the parent, so the null test above has to come
    // first.
    m_controller = Core::MakeObject<SplitterControllerImpl>(parent);
    using Handler = ControlBaseImpl::MessageHandler;
    const Handler handlers[6] = {
        [this](HWND, WPARAM, LPARAM, LRESULT&) {
            Update();
            return false;
        },
        [this](HWND, WPARAM wParam, LPARAM, LRESULT&) {
            // The low word of wParam holds the new DPI. It must be stored before Update, or the
            // sizes would be worked out with the old one.
            SetDpi(LOWORD(wParam));
            Update();
            return false;
        },
        [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
            m_controller->OnMouseMove(lParam);
            return false;
        },
        [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
            // Capture keeps moves and the button release coming to the parent when the mouse
            // leaves its client area during the drag.
            if (m_controller->OnLeftButtonDown(lParam))
                SetCapture(Parent()->GetHandle());
            return false;
        },
        [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
            if (m_controller->OnLeftButtonUp(lParam)) {
                // The release has already changed the size rules through MoveSplit; this turns
                // them into window positions and registers the splitters at their new places.
                Update();
                // ReleaseCapture sends WM_CAPTURECHANGED at once, so the last handler runs inside
                // this call. By then the drag has been closed and Reset(false) leaves the fresh
                // records in place.
                if (!ReleaseCapture()) {
                    const std::string text =
                        Platform::Windows::RichError::GetErrorText(0, static_cast<std::int32_t>(GetLastError()), "");
                    Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                                "UI::impl::StackLayoutImpl::Initialize::<lambda_5>::operator ()",
                                                Source, 56, "Could not release capture: %s", text.c_str());
                }
            }
            return false;
        },
        [this](HWND, WPARAM, LPARAM, LRESULT&) {
            // Losing the capture to another window cancels the drag without moving anything. The
            // records stay, so the splitters can be grabbed again without a new layout pass.
            m_controller->Reset(false);
            return false;
        },
    };
    for (std::size_t i = 0; i < m_handlers.size(); ++i) {
        // A second call swaps the old handlers for new ones, so a message is not handled twice.
        // Zero marks a slot with no handler.
        if (m_handlers[i] != 0)
            parent->RemoveMessageHandler(LayoutMessages[i], m_handlers[i]);
        m_handlers[i] = parent->AddMessageHandler(LayoutMessages[i], handlers[i]);
    }
}

// Turns a rule into pixels using m_extent, m_unitSize and m_sizingDpi, so it depends on the values
// set by the latest Arrange. Weight rounds to the nearest pixel and Fraction cuts off. Scaled
// drops the decimals of its value first: 10.6 at 144 DPI gives 10 * 144 / 96 = 15.
int StackLayoutImpl::SizeOf(const SizeRule& rule) const {
    switch (rule.kind) {
    case Weight: return static_cast<int>(m_unitSize * rule.value + 0.5);
    case Pixels: return static_cast<int>(rule.value);
    case Fraction: return static_cast<int>(m_extent * rule.value);
    case Scaled: return static_cast<int>(rule.value) * m_sizingDpi / 96;
    default: throw std::logic_error("Invalid size type");
    }
}

bool StackLayoutImpl::EntryVisible(const Entry& entry) const {
    if (entry.Control)
        return entry.Control->IsVisible();
    if (entry.Layout)
        return entry.Layout->IsVisible();
    return false;
}

void StackLayoutImpl::ArrangeDirect(int x, int y, int width, int height, ISplitterController* splitters) {
    Arrange(nullptr, x, y, width, height, splitters);
}

// Works in two passes: the first adds up fixed sizes and weights to find the pixels per unit of
// weight, the second places the entries one after another. Coordinates are those of the parent's
// client area, also for nested layouts.
void StackLayoutImpl::Arrange(HDWP batch, int x, int y, int width, int height, ISplitterController* splitters) {
    if (m_entries.empty())
        return;
    const bool vertical = m_orientation == Vertical;
    // The DPI, extent and unit size of this pass are kept because MoveSplit later converts dragged
    // pixels back with them. A SetDpi in between must not alter that conversion.
    m_sizingDpi = m_dpi;
    m_extent = vertical ? height : width;
    m_sizingOrientation = m_orientation;
    m_unitSize = 0;
    double weights = 0;
    int fixed = 0;
    for (const Entry& entry : m_entries) {
        // Hidden entries count neither as weight nor as fixed size, so the visible ones share
        // their room.
        if (!EntryVisible(entry))
            continue;
        if (entry.Rule.kind == Weight)
            weights += entry.Rule.value;
        else
            fixed += SizeOf(entry.Rule);
    }
    m_weightTotal = weights;
    // With an extent of 500, a fixed entry of 100 and weights 1 and 3, a unit is 400 / 4 = 100
    // pixels and the weighted entries get 100 and 300.
    m_unitSize = weights > 0 ? (m_extent - fixed) / weights : 0.0;

    const int ml = Scale(m_margins[0]), mt = Scale(m_margins[1]);
    // The two margins of an axis are added before scaling, so rounding happens once on their sum.
    const int marginsX = Scale(m_margins[0] + m_margins[2]), marginsY = Scale(m_margins[1] + m_margins[3]);
    int offset = 0;
    int previousSize = 0;
    int record = -1;
    bool previousSplitter = false;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // A copy: a handler run by a window move may change the list.
        const Entry entry = m_entries[i];
        const int s = SizeOf(entry.Rule);
        const int ex = vertical ? x + ml : x + offset + ml;
        const int ey = vertical ? y + offset + mt : y + mt;
        const int ew = vertical ? width - marginsX : s - marginsX;
        const int eh = vertical ? s - marginsY : height - marginsY;
        bool splitter = false;
        if (entry.Control) {
            HWND window = entry.Control->GetHandle();
            // A null batch, as passed by ArrangeDirect, moves the window at once; otherwise the
            // move waits for EndDeferWindowPos in Update.
            if (batch != nullptr)
                DeferWindowPos(batch, window, nullptr, ex, ey, ew, eh, SWP_NOZORDER);
            else
                SetWindowPos(window, nullptr, ex, ey, ew, eh, SWP_NOZORDER);
            // A hidden control is still positioned, but skipping the rest leaves offset alone, so
            // the next entry starts at the same place.
            if (!entry.Control->IsVisible())
                continue;
        } else if (entry.Layout) {
            // The same controller goes down into nested layouts, so their splitters land in one
            // list and a single hit test covers the whole tree.
            entry.Layout->Arrange(batch, ex, ey, ew, eh, splitters);
            if (!entry.Layout->IsVisible())
                continue;
            if (splitters != nullptr)
                splitter = dynamic_cast<SplitterLayoutImpl*>(entry.Layout.Get()) != nullptr;
        } else {
            continue;
        }
        if (splitters != nullptr) {
            // The splitter's grab area is the full cell, without the margins taken off above.
            const int sx = vertical ? x : x + offset, sy = vertical ? y + offset : y;
            const int sw = vertical ? width : s, sh = vertical ? s : height;
            const int index = static_cast<int>(i);
            // Splitters that follow one another act as one: the record made for the first grows to
            // cover the next.
            if (splitter && previousSplitter) {
                splitters->ExtendSplitter(record, sx, sy, sw, sh, m_orientation, index);
            } else if (splitter) {
                auto* band = static_cast<SplitterLayoutImpl*>(entry.Layout.Get());
                record = splitters->RegisterSplitter(this, sx, sy, sw, sh, m_orientation, index);
                // An entry of 200 pixels before a splitter with a minimum of 50 lets it move back
                // by 150. A splitter at the very start has a previous size of 0, which SetLimit
                // turns into no movement.
                splitters->SetLimit(record, previousSize - SizeOf(band->GetMinBefore()), 0);
            } else {
                previousSize = s;
                if (previousSplitter) {
                    auto* band = static_cast<SplitterLayoutImpl*>(m_entries[i - 1].Layout.Get());
                    splitters->SetLimit(record, s - SizeOf(band->GetMinAfter()), 1);
                }
            }
            previousSplitter = splitter;
        }
        offset += s;
    }
}

// Gives Update the starting size for its batch. Nested stacks are counted through; a layout of
// another type adds nothing.
int StackLayoutImpl::CountWindows() const {
    int count = 0;
    for (const Entry& entry : m_entries) {
        if (entry.Control)
            ++count;
        else if (auto* child = dynamic_cast<StackLayoutImpl*>(entry.Layout.Get()))
            count += child->CountWindows();
    }
    return count;
}

void StackLayoutImpl::Update() {
    ControlBaseImpl* parent = Parent();
    if (parent == nullptr)
        return;
    RECT client{};
    GetClientRect(parent->GetHandle(), &client);
    ISplitterController* controller = m_controller.operator->();
    // Arrange appends records, so the old ones must go first or hit tests would find splitters at
    // outdated places. This also ends a drag in progress.
    controller->Reset(true);
    HDWP batch = BeginDeferWindowPos(CountWindows() + 1);
    Arrange(batch, 0, 0, client.right - client.left, client.bottom - client.top, controller);
    EndDeferWindowPos(batch);
}

// Moves delta pixels from the entry at before to the entry at after by rewriting their rules; a
// negative delta goes the other way. Nothing moves on screen until the next Arrange.
void StackLayoutImpl::MoveSplit(int before, int after, int delta) {
    // A splitter at the start or end of the list has no neighbour on one side, and the call then
    // changes nothing.
    if (before < 0 || after >= static_cast<int>(m_entries.size()))
        return;
    auto shift = [this](SizeRule& rule, int pixels) {
        switch (rule.kind) {
        // Pixels are turned back into the unit of the rule. With 100 pixels per unit, 50 pixels
        // shift weights 1 and 3 to 1.5 and 2.5; the total stays 4, so other weighted entries keep
        // their size.
        case Weight: rule.value += m_unitSize != 0 ? pixels / m_unitSize : 0.0; break;
        case Pixels: rule.value += pixels; break;
        case Fraction: rule.value += m_extent != 0 ? static_cast<double>(pixels) / m_extent : 0.0; break;
        // The reverse of the Scaled case in SizeOf: 30 pixels at 144 DPI become 20.
        case Scaled: rule.value += pixels * 96 / m_sizingDpi; break;
        default: return;
        }
        rule.value = std::max(rule.value, 0.0);
    };
    shift(m_entries[static_cast<std::size_t>(before)].Rule, -delta);
    shift(m_entries[static_cast<std::size_t>(after)].Rule, delta);
}

void StackLayoutImpl::Clear() { m_entries.clear(); }

void StackLayoutImpl::SetVisible(bool visible) {
    for (const Entry& entry : m_entries) {
        if (entry.Control)
            ShowWindow(entry.Control->GetHandle(), visible ? SW_SHOW : SW_HIDE);
        if (entry.Layout)
            entry.Layout->SetVisible(visible);
    }
    // A nested stack has no parent and stops at its entries; one with a parent shows or hides that
    // window too.
    if (ControlBaseImpl* parent = Parent())
        parent->Show(visible ? 1 : 0);
    m_visible = visible;
}

// Passes the DPI down to nested layouts but does not arrange, so an Update has to follow for it to
// show.
void StackLayoutImpl::SetDpi(int dpi) {
    m_dpi = dpi;
    for (const Entry& entry : m_entries)
        if (entry.Layout)
            entry.Layout->SetDpi(dpi);
}

void StackLayoutImpl::AddWindow(HWND window) {
    InsertOrReplaceControl(Core::MakeObject<HwndControlImpl>(window), m_defaultRule);
}

void StackLayoutImpl::AddWindowSized(HWND window, int kind, double value) {
    InsertOrReplaceControl(Core::MakeObject<HwndControlImpl>(window), SizeRule{value, kind});
}

void StackLayoutImpl::AddControl(const Core::Ptr<IControl>& control) { InsertOrReplaceControl(control, m_defaultRule); }

void StackLayoutImpl::AddControlSized(const Core::Ptr<IControl>& control, int kind, double value) {
    InsertOrReplaceControl(control, SizeRule{value, kind});
}

// A window is identified by its handle. Adding it again replaces the control and rule in place,
// which keeps its position in the order.
void StackLayoutImpl::InsertOrReplaceControl(const Core::Ptr<IControl>& control, const SizeRule& rule) {
    for (Entry& entry : m_entries)
        if (entry.Control && entry.Control->GetHandle() == control->GetHandle()) {
            entry.Control = control;
            entry.Layout = nullptr;
            entry.Rule = rule;
            return;
        }
    m_entries.push_back({nullptr, control, rule});
}

void StackLayoutImpl::AddLayout(const Core::Ptr<ILayout>& layout) { InsertOrReplaceLayout(layout, m_defaultRule); }

void StackLayoutImpl::AddLayoutSized(const Core::Ptr<ILayout>& layout, int kind, double value) {
    InsertOrReplaceLayout(layout, SizeRule{value, kind});
}

void StackLayoutImpl::InsertOrReplaceLayout(const Core::Ptr<ILayout>& layout, const SizeRule& rule) {
    // Layouts are matched by object identity, so adding the same one again updates its rule and
    // keeps its place.
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const Entry& entry) { return entry.Layout.Get() == layout.Get(); });
    if (found != m_entries.end()) {
        found->Layout = layout;
        found->Control = nullptr;
        found->Rule = rule;
    } else {
        m_entries.push_back({layout, nullptr, rule});
    }
    // The layout may have been built for another DPI and has to follow this stack from now on.
    layout->SetDpi(m_dpi);
}

// Splitters are appended without a search for an existing one. The two minimums are rules as well,
// measured by SizeOf of this stack, so a Fraction refers to this stack's extent.
void StackLayoutImpl::AddSplitter(const SizeRule& size, const SizeRule& minBefore, const SizeRule& minAfter) {
    m_entries.push_back({Core::MakeObject<SplitterLayoutImpl>(minBefore, minAfter), nullptr, size});
}

void StackLayoutImpl::SetWindowSize(HWND window, int kind, double value) {
    for (Entry& entry : m_entries)
        if (entry.Control && entry.Control->GetHandle() == window) {
            // The entry receives a new wrapper for the window, so a control object given earlier
            // to AddControl is no longer the one held here.
            entry.Control = Core::MakeObject<HwndControlImpl>(window);
            entry.Rule = {value, kind};
            return;
        }
}

int StackLayoutImpl::SetLayoutSize(ILayout* layout, int kind, double value) {
    const int index = IndexOfLayout(layout);
    if (index >= 0)
        m_entries[static_cast<std::size_t>(index)].Rule = {value, kind};
    return index;
}

// Looks at direct entries, not inside nested layouts, and returns -1 when nothing matches. Control
// entries have a null Layout, and the first test keeps a null argument from matching them.
int StackLayoutImpl::IndexOfLayout(ILayout* layout) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].Layout && m_entries[i].Layout.Get() == layout)
            return static_cast<int>(i);
    return -1;
}

void StackLayoutImpl::RemoveWindow(HWND window) {
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [window](const Entry& entry) {
        return entry.Control && entry.Control->GetHandle() == window;
    });
    if (found != m_entries.end())
        m_entries.erase(found);
}

// ---- SplitterControllerImpl

SplitterControllerImpl::SplitterControllerImpl(ControlBaseImpl* parent)
    : m_parent(parent), m_parentLife(parent->GetLife()) {}

SplitterControllerImpl::~SplitterControllerImpl() = default;

ControlBaseImpl* SplitterControllerImpl::Parent() const { return Alive(m_parent, m_parentLife); }

const SplitterControllerImpl::SplitterRecord& SplitterControllerImpl::Record(int splitter) const {
    if (splitter < 0 || static_cast<std::size_t>(splitter) >= m_records.size())
        throw std::out_of_range("invalid vector subscript");
    return m_records[static_cast<std::size_t>(splitter)];
}

SplitterControllerImpl::SplitterRecord& SplitterControllerImpl::Record(int splitter) {
    // The cast is sound because this overload runs on a non-const object; it reuses the range
    // check of the const one.
    return const_cast<SplitterRecord&>(std::as_const(*this).Record(splitter));
}

// Ends a drag by dropping the band and its state. Passing true also discards the records, which
// makes indexes returned by RegisterSplitter invalid.
void SplitterControllerImpl::Reset(bool forgetSplitters) {
    m_splittingWindow = nullptr;
    m_grabOffset = 0;
    m_active = 0;
    if (forgetSplitters)
        m_records.clear();
}

int SplitterControllerImpl::RegisterSplitter(ILayout* owner, int x, int y, int width, int height, int orientation,
                                             int entryIndex) {
    // Both limits start at 0, so a side that gets no SetLimit call cannot be moved towards. First
    // and Last start as the same entry.
    m_records.push_back({owner, RECT{x, y, x + width, y + height}, 0, 0, entryIndex, entryIndex, orientation});
    return static_cast<int>(m_records.size()) - 1;
}

// Two bands of 4 pixels at 100 and 104, entries 3 and 4, become one area from 100 to 108, and a
// drag then resizes entries 2 and 5.
void SplitterControllerImpl::ExtendSplitter(int splitter, int x, int y, int width, int height, int, int entryIndex) {
    SplitterRecord& record = Record(splitter);
    record.Rect.left = std::min<LONG>(record.Rect.left, x);
    record.Rect.top = std::min<LONG>(record.Rect.top, y);
    record.Rect.right = std::max<LONG>(record.Rect.right, x + width);
    record.Rect.bottom = std::max<LONG>(record.Rect.bottom, y + height);
    record.First = std::min(record.First, entryIndex);
    record.Last = std::max(record.Last, entryIndex);
}

void SplitterControllerImpl::SetLimit(int splitter, int value, int side) {
    SplitterRecord& record = Record(splitter);
    // A neighbour already below its minimum, say 40 against 50, gives 0 and not -10. Limits of at
    // least 0 also keep the lower bound of std::clamp in NewPosition from passing the upper one.
    if (side == 0)
        record.LimitBefore = std::max(0, value);
    else if (side == 1)
        record.LimitAfter = std::max(0, value);
}

std::pair<int, int> SplitterControllerImpl::GetLimits(int splitter) {
    const SplitterRecord& record = Record(splitter);
    return {record.LimitBefore, record.LimitAfter};
}

int SplitterControllerImpl::HitTest(LPARAM lParam) const {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const RECT& r = m_records[i].Rect;
        // Right and bottom edges count as hits, so a band 4 wide at 100 reacts from 100 to 104.
        // Where areas touch, the one registered first wins.
        if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

// Returns the band's top left corner in client coordinates, moved along one axis and held within
// the limits. With the band at 100, grabbed at 102, and limits 60 and 80, a mouse at 300 is
// clamped to 182 and the corner becomes 180.
POINT SplitterControllerImpl::NewPosition(LPARAM lParam) const {
    const SplitterRecord& record = Record(m_active);
    const POINT p{record.Rect.left + m_grabOffset, record.Rect.top + m_grabOffset};
    if (record.Orientation == Vertical) {
        const int y = std::clamp<int>(GET_Y_LPARAM(lParam), p.y - record.LimitBefore, p.y + record.LimitAfter);
        return {record.Rect.left, y - m_grabOffset};
    }
    const int x = std::clamp<int>(GET_X_LPARAM(lParam), p.x - record.LimitBefore, p.x + record.LimitAfter);
    return {x - m_grabOffset, record.Rect.top};
}

void SplitterControllerImpl::OnMouseMove(LPARAM lParam) {
    if (IsDragging()) {
        const SplitterRecord& record = Record(m_active);
        Parent()->SetCursorType(record.Orientation == Vertical ? SizeNS : SizeWE);
        POINT position = NewPosition(lParam);
        // The band is a popup window placed in screen coordinates, while the records use the
        // parent's client area.
        MapWindowPoints(Parent()->GetHandle(), nullptr, &position, 1);
        m_splittingWindow->SetPosition(position.x, position.y);
        return;
    }
    const int index = HitTest(lParam);
    if (index >= 0)
        Parent()->SetCursorType(Record(index).Orientation == Vertical ? SizeNS : SizeWE);
}

bool SplitterControllerImpl::OnLeftButtonDown(LPARAM lParam) {
    const int index = HitTest(lParam);
    if (index < 0)
        return false;
    InitializeSplittingWindow(index, lParam);
    return true;
}

void SplitterControllerImpl::InitializeSplittingWindow(int index, LPARAM lParam) {
    const SplitterRecord& record = Record(index);
    m_active = index;
    // Remembers where inside the band the mouse went down, so the band does not jump to the
    // pointer on the first move.
    m_grabOffset = record.Orientation == Vertical ? GET_Y_LPARAM(lParam) - record.Rect.top
                                                  : GET_X_LPARAM(lParam) - record.Rect.left;
    RECT screen = record.Rect;
    // MapWindowPoints also returns 0 when the parent's client area starts at the screen origin.
    // Clearing the error first lets the check below tell that from a failure.
    SetLastError(0);
    if (MapWindowPoints(Parent()->GetHandle(), nullptr, reinterpret_cast<POINT*>(&screen), 2) == 0 &&
        GetLastError() != 0)
        Platform::Windows::RichError::ThrowLastWin32("Could not map window points");
    auto window = Core::MakeObject<WindowImpl>();
    // The band is made in pixels: its size must not be scaled again.
    window->CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"",
                     WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, screen.left, screen.top, 0, 0, nullptr);
    window->SetPosition(screen.left, screen.top);
    window->SetSize(screen.right - screen.left, screen.bottom - screen.top);
    window->SetOpacity(180);
    window->AddMessageHandler(WM_ERASEBKGND, [](HWND handle, WPARAM wParam, LPARAM, LRESULT& result) {
        RECT client{};
        GetClientRect(handle, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // A nonzero result tells Windows that the background has been erased.
        result = 1;
        return true;
    });
    // Set last, so an exception in the steps above does not leave a half prepared band in the
    // member.
    m_splittingWindow = window;
}

bool SplitterControllerImpl::OnLeftButtonUp(LPARAM lParam) {
    if (!IsDragging())
        return false;
    // Position and record must be read before Reset, which zeroes the grab offset and the active
    // index they depend on.
    const POINT position = NewPosition(lParam);
    const SplitterRecord record = Record(m_active);
    // Old position minus new: dragging from 100 to 130 gives -30, and MoveSplit then adds 30 to
    // the entry before and takes 30 from the one after.
    const int delta = record.Orientation == Vertical ? record.Rect.top - position.y : record.Rect.left - position.x;
    Reset(false);
    if (record.Owner != nullptr)
        record.Owner->MoveSplit(record.First - 1, record.Last + 1, delta);
    return true;
}

} // namespace UI::impl
