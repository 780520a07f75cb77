/*
 * Arranges windows and nested layouts inside a parent window and lets the user drag the bands
 * between them. A StackLayoutImpl keeps entries with their size rules and passes a rectangle down
 * the tree through Arrange or ArrangeDirect, along with the splitter controller. Splitter and
 * empty layouts are passive entries that arrange nothing themselves. SplitterControllerImpl
 * records the bands' rectangles and limits and takes the mouse input, while MoveSplit is the
 * layout's side of a drag. StackLayout is the handle that creates and initialises a stack.
 */
#pragma once

#include <UI/Window.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <UI/ILayout.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace UI::impl {

class SplitterControllerImpl;

// Entries placed one after another along an axis, each sized by its rule.
class StackLayoutImpl : public Core::impl::ObjectImpl<ILayout> {
public:
    explicit StackLayoutImpl(int dpi);
    explicit StackLayoutImpl(ControlBaseImpl* parent);
    ~StackLayoutImpl() override;

    // ILayout
    void Update() override;
    // The HDWP batch collects window moves so that they take effect together; Windows requires all
    // windows in one batch to have the same parent. ArrangeDirect has no batch parameter.
    void Arrange(HDWP batch, int x, int y, int width, int height, ISplitterController* splitters) override;
    void ArrangeDirect(int x, int y, int width, int height, ISplitterController* splitters) override;
    void MoveSplit(int before, int after, int delta) override;
    void Clear() override;
    void SetVisible(bool visible) override;
    bool IsVisible() override { return m_visible; }
    void SetDpi(int dpi) override;

    // Second step of construction: the StackLayout constructors call it straight after MakeObject,
    // before they set the orientation. Code that makes the object directly has to do the same.
    void Initialize();
    // Only stores the value; nothing moves until the next arrangement.
    void SetOrientation(int orientation) { m_orientation = orientation; }
    int GetOrientation() const { return m_orientation; }
    void SetMargins(int left, int top, int right, int bottom) { m_margins = {left, top, right, bottom}; }
    void AddWindow(HWND window);
    void AddWindowSized(HWND window, int kind, double value);
    // A control with the default rule, or with the given one; an entry of the same window
    // is replaced.
    void AddControl(const Core::Ptr<IControl>& control);
    void AddControlSized(const Core::Ptr<IControl>& control, int kind, double value);
    void InsertOrReplaceControl(const Core::Ptr<IControl>& control, const SizeRule& rule);
    void AddLayout(const Core::Ptr<ILayout>& layout);
    void AddLayoutSized(const Core::Ptr<ILayout>& layout, int kind, double value);
    void InsertOrReplaceLayout(const Core::Ptr<ILayout>& layout, const SizeRule& rule);
    void AddSplitter(const SizeRule& size, const SizeRule& minBefore, const SizeRule& minAfter);
    void SetWindowSize(HWND window, int kind, double value);
    int SetLayoutSize(ILayout* layout, int kind, double value);
    int IndexOfLayout(ILayout* layout) const;
    void RemoveWindow(HWND window);

    int GetDpi() const { return m_dpi; }
    std::size_t GetEntryCount() const { return m_entries.size(); }
    // Returns a copy, so changing it does not touch the entry; an index past the end throws
    // std::out_of_range.
    SizeRule GetRule(std::size_t index) const { return m_entries.at(index).Rule; }
    ISplitterController* GetSplitterController() const { return m_controller.Get(); }
    // The size an entry of this rule gets in the last arrangement.
    int SizeOf(const SizeRule& rule) const;

private:
    struct Entry {
        Core::Ptr<ILayout> Layout;
        Core::Ptr<IControl> Control;
        SizeRule Rule;
    };
    ControlBaseImpl* Parent() const;
    bool EntryVisible(const Entry& entry) const;
    int CountWindows() const;
    // Multiplies before dividing, since dpi / 96 alone would lose the fraction: 10 at 144 dpi
    // gives 1440 / 96 = 15. The result is cut toward zero, so 5 at 120 dpi gives 6, not 6.25.
    int Scale(int value) const { return value * m_dpi / 96; }

    std::vector<Entry> m_entries;
    // A raw pointer that does not keep the parent alive, so it must be checked against
    // m_parentLife before use. Locking the weak_ptr is not enough, because others may still share
    // the life of a control that has ended; its Alive flag decides.
    ControlBaseImpl* m_parent = nullptr;
    std::weak_ptr<Internal::ControlLife> m_parentLife;
    int m_orientation = Vertical;
    std::array<std::uint64_t, 6> m_handlers{};
    // Sizing state of the last arrangement.
    int m_sizingDpi = 96;
    double m_weightTotal = 0;
    double m_unitSize = 0;
    int m_extent = 0;
    // Kept apart from m_orientation, so SetOrientation between two arrangements leaves the state
    // of the last one intact.
    int m_sizingOrientation = Vertical;
    Core::Ptr<ISplitterController> m_controller;
    // Empty braces still apply SizeRule's own initialisers: a weight of 1.0, not zero.
    SizeRule m_defaultRule{};
    int m_dpi = 96;
    bool m_visible = true;
    std::array<int, 4> m_margins{};
};

// A band between two entries that the user drags.
class SplitterLayoutImpl : public Core::impl::ObjectImpl<ILayout> {
public:
    // Only carries the minimum rules for its two neighbours. The layout calls below are empty, so
    // placing the band and applying the minimums is left to the code that holds this entry.
    SplitterLayoutImpl(const SizeRule& minBefore, const SizeRule& minAfter)
        : m_minBefore(minBefore), m_minAfter(minAfter) {}
    void Update() override {}
    void Arrange(HDWP, int, int, int, int, ISplitterController*) override {}
    void ArrangeDirect(int, int, int, int, ISplitterController*) override {}
    void MoveSplit(int, int, int) override {}
    void Clear() override {}
    void SetVisible(bool visible) override { m_visible = visible; }
    bool IsVisible() override { return m_visible; }
    void SetDpi(int) override {}
    const SizeRule& GetMinBefore() const { return m_minBefore; }
    const SizeRule& GetMinAfter() const { return m_minAfter; }

private:
    bool m_visible = true;
    SizeRule m_minBefore;
    SizeRule m_minAfter;
};

// Space and nothing else.
class EmptyLayoutImpl : public Core::impl::ObjectImpl<ILayout> {
public:
    void Update() override {}
    void Arrange(HDWP, int, int, int, int, ISplitterController*) override {}
    void ArrangeDirect(int, int, int, int, ISplitterController*) override {}
    void MoveSplit(int, int, int) override {}
    void Clear() override {}
    void SetVisible(bool) override { m_visible = true; }
    bool IsVisible() override { return m_visible; }
    void SetDpi(int dpi) override { m_dpi = dpi; }

private:
    bool m_visible = true;
    int m_dpi = 96;
};

// Splitters are addressed by number, and the numbers mean nothing once the records are cleared.
// The existence of the splitting window is itself the drag state, so there is no separate flag to
// keep in step.
class SplitterControllerImpl : public Core::impl::ObjectImpl<ISplitterController> {
public:
    explicit SplitterControllerImpl(ControlBaseImpl* parent);
    ~SplitterControllerImpl() override;

    bool IsDragging() override { return static_cast<bool>(m_splittingWindow); }
    void Reset(bool forgetSplitters) override;
    int RegisterSplitter(ILayout* owner, int x, int y, int width, int height, int orientation, int entryIndex) override;
    void ExtendSplitter(int splitter, int x, int y, int width, int height, int orientation, int entryIndex) override;
    void SetLimit(int splitter, int value, int side) override;
    std::pair<int, int> GetLimits(int splitter) override;
    // The LPARAM of a mouse message packs x in the low and y in the high 16 bits. Both are signed
    // and go negative when a captured mouse leaves the window to the left or top.
    void OnMouseMove(LPARAM lParam) override;
    bool OnLeftButtonDown(LPARAM lParam) override;
    bool OnLeftButtonUp(LPARAM lParam) override;

    int HitTest(LPARAM lParam) const;
    std::size_t GetSplitterCount() const { return m_records.size(); }
    RECT GetSplitterRect(int splitter) const { return Record(splitter).Rect; }
    HWND GetSplittingWindow() const { return m_splittingWindow ? m_splittingWindow->GetHandle() : nullptr; }

private:
    struct SplitterRecord {
        // Not owned: the record must be dropped before the layout it points to is destroyed.
        ILayout* Owner;
        // Holds edges, while RegisterSplitter takes a size: x 100 with width 4 means left 100 and
        // right 104.
        RECT Rect;
        int LimitBefore;
        int LimitAfter;
        int First;
        int Last;
        int Orientation;
    };
    const SplitterRecord& Record(int splitter) const;
    SplitterRecord& Record(int splitter);
    void InitializeSplittingWindow(int index, LPARAM lParam);
    POINT NewPosition(LPARAM lParam) const;
    ControlBaseImpl* Parent() const;

    ControlBaseImpl* m_parent;
    std::weak_ptr<Internal::ControlLife> m_parentLife;
    std::vector<SplitterRecord> m_records;
    Core::Ptr<WindowImpl> m_splittingWindow;
    int m_grabOffset = 0;
    // Zero does not mean "none"; ask IsDragging before relying on this or on the grab offset.
    int m_active = 0;
};

} // namespace UI::impl

namespace UI {

// Copies share one layout, since only the pointer is copied, and even a const handle gives access
// to change it.
class StackLayout {
public:
    // Without a parent to ask, the layout starts at 96 dpi, where Scale leaves values unchanged.
    explicit StackLayout(int orientation = Vertical) : m_layout(Core::MakeObject<impl::StackLayoutImpl>(96)) {
        m_layout->Initialize();
        m_layout->SetOrientation(orientation);
    }
    // The cast is checked at run time: a parent that is not a ControlBaseImpl reaches the layout
    // as a null pointer.
    StackLayout(const Control& parent, int orientation)
        : m_layout(Core::MakeObject<impl::StackLayoutImpl>(dynamic_cast<impl::ControlBaseImpl*>(parent.Get()))) {
        m_layout->Initialize();
        m_layout->SetOrientation(orientation);
    }
    impl::StackLayoutImpl* operator->() const { return m_layout.operator->(); }
    const Core::Ptr<impl::StackLayoutImpl>& GetPtr() const { return m_layout; }
    // Implicit, so a StackLayout can be passed straight to AddLayout of another one to nest it.
    operator Core::Ptr<ILayout>() const { return m_layout; }

private:
    Core::Ptr<impl::StackLayoutImpl> m_layout;
};

} // namespace UI
