/*
 * Lays out and paints the ribbon inside a host window, and subclasses that window while the ribbon
 * lives. Relayout measures the tabs and the chosen tab's groups with Pango, shrinks the groups
 * until they fit, and records a list of rectangles in m_hits, each tied to a markup node by index.
 * Paint walks that same list and draws from it, so measuring and painting share one geometry, kept
 * in logical units and turned into pixels for the window's size. Anything that changes the nodes,
 * the labels or the chosen tab needs a new Relayout before the next Paint. The fixed paddings in
 * the measuring code and the offsets in the painting code depend on each other and have to change
 * together.
 */
#include "FrameworkImpl.h"

#include <Outside/Com/OleAuto.h>
#include <Outside/Gdi/Images.h>
#include <Outside/Gdi/Utf16.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace Outside::Ribbon {

// Hooking the host comes last, so a failed class registration or window creation leaves the host's
// procedure untouched. The height given here is not scaled for the display; Relayout is what sets
// the scaled size.
bool FrameworkImpl::CreateRibbonWindow() {
    // A static local runs its initialiser once per process, so later framework objects reuse the
    // two classes instead of failing on a duplicate registration. A failure is remembered too, and
    // every later call then returns false.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &RibbonProcedure;
        wc.lpszClassName = RibbonClass;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        const bool ribbon = RegisterClassExW(&wc) != 0;
        wc.lpfnWndProc = &PopupProcedure;
        wc.lpszClassName = PopupClass;
        return ribbon && RegisterClassExW(&wc) != 0;
    }();
    if (!registered)
        return false;
    RECT client{};
    GetClientRect(m_host, &client);
    m_window = CreateWindowExW(0, RibbonClass, u"Ribbon", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, client.right,
                               TabRowHeight + BodyHeight, m_host, nullptr, nullptr, this);
    if (m_window == nullptr)
        return false;
    Hook();
    return true;
}

void FrameworkImpl::Hook() {
    m_hostPrevious =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(m_host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProcedure)));
    // The pointer is stored as IUIFramework*, not as FrameworkImpl*. A window property is an
    // untyped handle, so whoever reads it has to cast back to exactly that interface; with several
    // bases the two addresses can differ.
    SetPropW(m_host, u"ZRRibbonFramework", static_cast<IUIFramework*>(this));
}

// Does nothing when the host was never hooked or its window is already gone. Clearing
// m_hostPrevious at the end makes a second call return early.
void FrameworkImpl::Unhook() {
    if (m_host == nullptr || m_hostPrevious == nullptr || !IsWindow(m_host))
        return;
    // The old procedure is put back only while ours is still the outermost one. If other code
    // subclassed the host later, writing the old value here would cut that code out of the chain.
    if (GetWindowLongPtrW(m_host, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&HostProcedure))
        SetWindowLongPtrW(m_host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_hostPrevious));
    RemovePropW(m_host, u"ZRRibbonFramework");
    m_hostPrevious = nullptr;
}

// Uses the same font and text conversion as DrawText, which is what makes a measured width match
// the drawn one. Pango takes UTF-8 with a byte count, so the length passed is that of the
// converted string, not of the UTF-16 text.
int FrameworkImpl::TextWidth(cairo_t* cr, const std::u16string& text) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(FontName);
    pango_layout_set_font_description(layout, font);
    const std::string utf8 = ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    pango_font_description_free(font);
    g_object_unref(layout);
    return width;
}

// Text is centred vertically in r, and horizontally too when centre is set. Nothing is clipped or
// shortened: text wider than r runs out on the right, or about equally on both sides when centred.
// A width of 60 in a rectangle of 40 starts 10 to the left of it.
void FrameworkImpl::DrawText(cairo_t* cr, const std::u16string& text, const RECT& r, bool centre, const Rgb& colour) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(FontName);
    pango_layout_set_font_description(layout, font);
    const std::string utf8 = ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    const int x = centre ? r.left + (r.right - r.left - width) / 2 : r.left;
    const int y = r.top + (r.bottom - r.top - height) / 2;
    SetColor(cr, colour);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// Accepts a null or empty picture and draws nothing, so callers can pass on a lookup result
// unchecked. The picture stays the caller's; just the grey copy made here is destroyed here.
void FrameworkImpl::DrawPicture(cairo_t* cr, cairo_surface_t* picture, int x, int y, int size, bool enabled) {
    if (picture == nullptr)
        return;
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    if (w <= 0 || h <= 0)
        return;
    // A disabled command's picture is drawn grey and faint.
    auto* grey = enabled ? nullptr : static_cast<cairo_surface_t*>(ZRGdi_CreateGreyedSurface(picture, 0, 0, w, h));
    cairo_save(cr);
    // Translating before scaling keeps x and y in the caller's units. The two scale factors are
    // separate, so a picture of any size fills the square: 32 by 32 drawn at size 16 gets 0.5 both
    // ways, and one that is not square is stretched.
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(size) / w, static_cast<double>(size) / h);
    // If no grey copy could be made, the original is used and the half alpha below still marks the
    // command as disabled.
    cairo_set_source_surface(cr, grey != nullptr ? grey : picture, 0, 0);
    cairo_paint_with_alpha(cr, enabled ? 1.0 : 0.5);
    cairo_restore(cr);
    if (grey != nullptr)
        cairo_surface_destroy(grey);
}

// Returns direct children only, as indices in ascending node order, which becomes the left to
// right order of groups and controls. Each call scans all nodes.
std::vector<int> FrameworkImpl::ChildrenOf(int parent) const {
    std::vector<int> children;
    for (std::size_t i = 0; i < m_markup.Nodes.size(); ++i)
        if (m_markup.Nodes[i].Parent == parent)
            children.push_back(static_cast<int>(i));
    return children;
}

// A tab without a parent is always shown. One with a parent is contextual, and its visibility
// comes from the parent's command; if that command cannot be found, the tab stays hidden. The
// const_cast is there because Find is not a const method.
bool FrameworkImpl::TabShown(int node) const {
    const int parent = m_markup.Nodes[node].Parent;
    if (parent < 0)
        return true;
    Command* group = const_cast<FrameworkImpl*>(this)->Find(m_markup.Nodes[parent].Command);
    return group != nullptr && group->Uint(UI_PKEY_ContextAvailable, 0) != UI_CONTEXTAVAILABILITY_NOTAVAILABLE;
}

// Each sum mirrors what PaintControl draws for that kind. A gallery with a picture gets 20 + label
// + 24; its label starts at 24 and stops 14 before the right edge, which leaves label + 6. Without
// a picture it gets label + 24 and starts at 4, again leaving label + 6.
int FrameworkImpl::SmallWidth(cairo_t* cr, const MarkupNode& node, const Command& command) const {
    const int label = TextWidth(cr, command.Label());
    // Spinners and galleries show their small picture, when they have one, before the label.
    const int picture = command.Picture(false, 96) != nullptr ? 20 : 0;
    switch (node.Kind) {
    case NodeKind::Button:
    case NodeKind::ToggleButton: return 24 + label;
    case NodeKind::CheckBox: return 22 + label;
    case NodeKind::Spinner:
        // The value box is sized by the representative string, not by the current value, so the
        // layout does not move as the number changes. The last 14 are the strip of the up and down
        // arrows, the same 14 that AddControlHits uses.
        return picture + label + 8 + std::max(60, TextWidth(cr, command.Text(UI_PKEY_RepresentativeString, u"")) + 8) +
               14;
    case NodeKind::ComboBox: return label + 8 + 110;
    case NodeKind::DropDownGallery: return picture + label + 24;
    case NodeKind::DropDownColorPicker: return label + 8 + 30;
    default: return label;
    }
}

// Returns how far the next group has to move right, including a gap of 2. With hits null it only
// measures; since all positions are relative to left, measuring at 0 gives the same width as
// placing the group later. Relayout relies on that.
int FrameworkImpl::LayoutGroup(cairo_t* cr, int group, GroupSize size, int left, std::vector<Hit>* hits) {
    const int top = TabRowHeight + 4;
    Command* groupCommand = Find(m_markup.Nodes[group].Command);
    const int labelWidth = TextWidth(cr, groupCommand != nullptr ? groupCommand->Label() : u"");
    if (size == GroupSize::Popup) {
        // The button's rectangle is inset by 2 on both sides. A label of 30 gives max(48, 42) =
        // 48, a rectangle from left + 2 to left + 46, and a return value of 50.
        const int width = std::max(48, labelWidth + 12);
        if (hits != nullptr)
            hits->push_back(
                {{left + 2, top, left + width - 2, TabRowHeight + BodyHeight - 4}, group, Part::GroupButton});
        return width + 2;
    }
    int x = left + 4;
    // Small controls stack three to a column, and the column is as wide as its widest member.
    // Widths 50, 70, 60 and 40 put the first three at left + 4 and the fourth at left + 4 + 70 + 4
    // = left + 78; the group then ends at left + 122 and 124 is returned, unless the label needs
    // more.
    int row = 0, columnWidth = 0;
    for (int node : ChildrenOf(group)) {
        const MarkupNode& n = m_markup.Nodes[node];
        Command* command = Find(n.Command);
        if (command == nullptr || !IsControl(n.Kind))
            continue;
        if (IsLarge(n, size)) {
            // A large button takes the full height, so a column that is only partly filled has to
            // be closed first, or the button would cover it.
            if (row > 0) {
                x += columnWidth + 4;
                row = 0;
                columnWidth = 0;
            }
            const int width = std::max(44, TextWidth(cr, command->Label()) + 10);
            if (hits != nullptr)
                hits->push_back({{x, top, x + width, top + BodyHeight - GroupLabelHeight - 8}, node, Part::Main});
            x += width + 4;
            continue;
        }
        const int width = SmallWidth(cr, n, *command);
        const int y = top + row * SmallRowHeight;
        const RECT r{x, y, x + width, y + SmallRowHeight - 2};
        if (hits != nullptr)
            AddControlHits(*hits, n, node, r);
        columnWidth = std::max(columnWidth, width);
        if (++row == 3) {
            x += columnWidth + 4;
            row = 0;
            columnWidth = 0;
        }
    }
    // Closes a last column of one or two rows; a full one was already closed in the loop.
    if (row > 0)
        x += columnWidth + 4;
    x = std::max(x, left + labelWidth + 12);
    // The rectangle of the whole group goes in after its controls. Hits are matched first to last,
    // so put earlier it would swallow every click meant for a control.
    if (hits != nullptr)
        hits->push_back({{left, TabRowHeight, x, TabRowHeight + BodyHeight}, group, Part::Main});
    return x + 2 - left;
}

// Each control ends with a Main rectangle over its full area, which is the one Paint draws from;
// the parts before it exist for clicks. For a spinner, the right strip of 14 is split at mid
// height into up and down.
void FrameworkImpl::AddControlHits(std::vector<Hit>& hits, const MarkupNode& n, int node, const RECT& r) {
    // The parts first: a click takes the first rectangle that holds it.
    if (n.Kind == NodeKind::Spinner) {
        hits.push_back({{r.right - 14, r.top, r.right, (r.top + r.bottom) / 2}, node, Part::Up});
        hits.push_back({{r.right - 14, (r.top + r.bottom) / 2, r.right, r.bottom}, node, Part::Down});
    } else if (n.Kind == NodeKind::ComboBox || n.Kind == NodeKind::DropDownGallery ||
               n.Kind == NodeKind::DropDownColorPicker) {
        hits.push_back({r, node, Part::Drop});
    }
    hits.push_back({r, node, Part::Main});
}

// Large applies to buttons and toggle buttons not marked small, and just while their group has its
// full size. In a medium group the same buttons fall into the small rows.
bool FrameworkImpl::IsLarge(const MarkupNode& node, GroupSize size) {
    return (node.Kind == NodeKind::Button || node.Kind == NodeKind::ToggleButton) && !node.Small &&
           size == GroupSize::Large;
}

// Rebuilds m_hits from nothing, then sizes, shows or hides the window. The application is told
// when the pixel height changed, or in any case when announce is set.
void FrameworkImpl::Relayout(bool announce) {
    if (m_window == nullptr)
        return;
    const UINT dpi = GetDpiForWindow(m_host);
    // GetDpiForWindow returns 0 for an invalid window; 96 then stands for no scaling.
    m_dpi = dpi != 0 ? static_cast<int>(dpi) : 96;
    RECT client{};
    GetClientRect(m_host, &client);
    // The pixel width is kept before the conversion to logical units, so MoveWindow gets the exact
    // client width and not one rounded twice.
    const int pixelWidth = client.right;
    client.right = ToLogical(client.right);
    // Text can only be measured through a cairo context, and this one is never painted on, so a
    // single pixel is enough.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    m_hits.clear();
    // The tab row: the application button, the tabs, the shown contextual tabs.
    int x = 0;
    for (std::size_t i = 0; i < m_markup.Nodes.size(); ++i)
        if (m_markup.Nodes[i].Kind == NodeKind::ApplicationMenu) {
            m_hits.push_back({{0, 0, 56, TabRowHeight}, static_cast<int>(i), Part::ApplicationMenu});
            x = 56;
            break;
        }
    std::vector<int> tabs;
    for (std::size_t i = 0; i < m_markup.Nodes.size(); ++i)
        if (m_markup.Nodes[i].Kind == NodeKind::Tab && TabShown(static_cast<int>(i)))
            tabs.push_back(static_cast<int>(i));
    // When the chosen tab is no longer shown, for instance because its context went away, the
    // first shown tab takes over. With no tabs at all the value is -1, and the group list below
    // stays empty.
    if (std::find(tabs.begin(), tabs.end(), m_selectedTab) == tabs.end())
        m_selectedTab = tabs.empty() ? -1 : tabs.front();
    for (int tab : tabs) {
        Command* command = Find(m_markup.Nodes[tab].Command);
        const int width = TextWidth(cr, command != nullptr ? command->Label() : u"") + 20;
        m_hits.push_back({{x, 0, x + width, TabRowHeight}, tab, Part::Tab});
        x += width;
    }
    // The groups of the chosen tab, each as large as the width allows: from the last group to the
    // first, large buttons go small, then whole groups become one group button.
    const std::vector<int> groups = m_selectedTab >= 0 ? ChildrenOf(m_selectedTab) : std::vector<int>{};
    std::vector<GroupSize> sizes(groups.size(), GroupSize::Large);
    std::vector<int> widths(groups.size());
    // Starts at 4 for the left margin, the same 4 that x gets before the groups are placed.
    int needed = 4;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        widths[i] = LayoutGroup(cr, groups[i], GroupSize::Large, 0, nullptr);
        needed += widths[i];
    }
    // The loop stops as soon as the groups fit, so the leftmost ones stay large longest. With room
    // for 500 and widths 200, 200 and 150, needed is 554; if the last shrinks to 120 and the
    // second to 170, needed goes to 524 and then 494, and the first group keeps its size. No group
    // becomes a popup before all have been tried at medium.
    for (GroupSize smaller : {GroupSize::Medium, GroupSize::Popup})
        for (std::size_t i = groups.size(); i-- > 0 && needed > client.right;) {
            const int width = LayoutGroup(cr, groups[i], smaller, 0, nullptr);
            needed += width - widths[i];
            widths[i] = width;
            sizes[i] = smaller;
        }
    x = 4;
    for (std::size_t i = 0; i < groups.size(); ++i)
        x += LayoutGroup(cr, groups[i], sizes[i], x, &m_hits);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    // x has now passed every group at its final size, so this is the least width at which the body
    // can still be shown with these groups.
    m_neededWidth = x;
    // Too narrow even for its group buttons, or minimised: only the tab row stays.
    m_collapsed = client.right < m_neededWidth;
    UINT height = TabRowHeight + BodyHeight;
    if (!m_viewable)
        height = 0;
    else if (m_minimized || m_collapsed)
        height = TabRowHeight;
    // Up to here the height is logical; m_height holds pixels from now on, and the comparison with
    // the old value is made in pixels as well.
    height = static_cast<UINT>(ToPixels(static_cast<int>(height)));
    const bool changed = height != m_height;
    m_height = height;
    MoveWindow(m_window, 0, 0, pixelWidth, static_cast<int>(height), TRUE);
    // SW_SHOWNA shows the window without activating it, so a relayout does not take the activation
    // from another window.
    ShowWindow(m_window, height > 0 ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(m_window, nullptr, TRUE);
    // Called last, when m_hits, m_collapsed and m_height are all final, so a handler that asks for
    // the new height does not see a half finished layout.
    if ((changed || announce) && m_application != nullptr)
        m_application->OnViewChanged(0, UI_VIEWTYPE_RIBBON, static_cast<IUIRibbon*>(&m_view), UI_VIEWVERB_SIZE, 0);
}

// An entry counts only if its type is VT_UI4. A key that is absent or has another type gives no
// value, and Paint then falls back to its built-in colour.
std::optional<UINT> FrameworkImpl::Theme(const PROPERTYKEY& key) const {
    for (const auto& [k, v] : m_theme)
        if (IsEqualPropertyKey(k, key) && v.vt == VT_UI4)
            return v.ulVal;
    return std::nullopt;
}

bool FrameworkImpl::Dark() const {
    for (const auto& [k, v] : m_theme)
        if (IsEqualPropertyKey(k, UI_PKEY_DarkModeRibbon) && v.vt == VT_BOOL)
            return v.boolVal != VARIANT_FALSE;
    return false;
}

// Draws from back to front: background, body panel, then the hits in list order. It uses the
// logical rectangles as they are, so the context has to be scaled to the display by the caller.
void FrameworkImpl::Paint(cairo_t* cr) {
    const bool dark = Dark();
    const Rgb background = Theme(UI_PKEY_GlobalBackgroundColor)
                               ? FromHsb(*Theme(UI_PKEY_GlobalBackgroundColor))
                               : (dark ? Rgb{0.17, 0.17, 0.17} : Rgb{0.96, 0.965, 0.97});
    const Rgb text = Theme(UI_PKEY_GlobalTextColor) ? FromHsb(*Theme(UI_PKEY_GlobalTextColor))
                                                    : (dark ? Rgb{0.94, 0.94, 0.94} : Rgb{0.12, 0.12, 0.12});
    const Rgb highlight = Theme(UI_PKEY_GlobalHighlightColor)
                              ? FromHsb(*Theme(UI_PKEY_GlobalHighlightColor))
                              : (dark ? Rgb{0.3, 0.3, 0.3} : Rgb{204 / 255.0, 224 / 255.0, 247 / 255.0});
    const Rgb body = dark ? Rgb{0.23, 0.23, 0.23} : Rgb{1.0, 1.0, 1.0};
    const Rgb line = dark ? Rgb{0.35, 0.35, 0.35} : Rgb{0.82, 0.82, 0.82};
    const Rgb grey{0.55, 0.55, 0.55};
    RECT client{};
    GetClientRect(m_window, &client);
    client.right = ToLogical(client.right);
    SetColor(cr, background);
    cairo_paint(cr);
    if (!m_collapsed && !m_minimized) {
        SetColor(cr, body);
        cairo_rectangle(cr, 0, TabRowHeight, client.right, BodyHeight);
        cairo_fill(cr);
        SetColor(cr, line);
        // The half unit offsets centre a line of width 1 on a pixel row at a scale of 1, which
        // keeps it sharp. The width set here also serves the later strokes, so code that changes
        // it has to put 1 back, as the check mark does.
        cairo_rectangle(cr, 0.5, TabRowHeight + 0.5, client.right - 1, BodyHeight - 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    for (const Hit& hit : m_hits) {
        const MarkupNode& node = m_markup.Nodes[hit.Node];
        Command* command = Find(node.Command);
        if (command == nullptr)
            continue;
        const RECT& r = hit.Rect;
        // Relayout records the group hits even when just the tab row is visible, so they have to
        // be filtered out here.
        const bool inBody = r.top >= TabRowHeight;
        if (inBody && (m_collapsed || m_minimized))
            continue;
        const bool enabled = command->Enabled();
        const Rgb ink = enabled ? text : grey;
        if (hit.Kind == Part::ApplicationMenu) {
            const Rgb button = Theme(UI_PKEY_ApplicationButtonColor) ? FromHsb(*Theme(UI_PKEY_ApplicationButtonColor))
                                                                     : Rgb{0.1, 0.36, 0.69};
            SetColor(cr, button);
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            cairo_fill(cr);
            // The program's own picture, before the label when there is one.
            cairo_surface_t* picture = command->Picture(false, m_dpi);
            const std::u16string label = command->Label();
            if (picture == nullptr) {
                DrawText(cr, label, r, true, {1, 1, 1});
                continue;
            }
            // Picture, gap and label are centred as one block. In a button from 0 to 56 with a
            // label of 20, labelWidth is 24 and left is (56 - 16 - 24) / 2 = 8; the picture covers
            // 8 to 24 and the text 28 to 48, with 8 free on each side.
            const int labelWidth = label.empty() ? 0 : TextWidth(cr, label) + 4;
            const int left = (r.left + r.right - 16 - labelWidth) / 2;
            DrawPicture(cr, picture, left, (r.top + r.bottom - 16) / 2, 16, true);
            DrawText(cr, label, {left + 20, r.top, r.right, r.bottom}, false, {1, 1, 1});
            continue;
        }
        if (hit.Kind == Part::Tab) {
            // A tab with a parent is contextual and gets a coloured strip along its top edge.
            if (node.Parent >= 0) {
                SetColor(cr, {0.93, 0.6, 0.1});
                cairo_rectangle(cr, r.left, 0, r.right - r.left, 3);
                cairo_fill(cr);
            }
            if (hit.Node == m_selectedTab && !m_collapsed && !m_minimized) {
                SetColor(cr, body);
                // Starts 3 below the top and ends 1 below the tab, which covers the body's top
                // border there, so the chosen tab and the body look like one surface. This works
                // because the body was drawn before the hits.
                cairo_rectangle(cr, r.left, r.top + 3, r.right - r.left, r.bottom - r.top - 2);
                cairo_fill(cr);
                SetColor(cr, line);
                cairo_move_to(cr, r.left + 0.5, r.bottom);
                cairo_line_to(cr, r.left + 0.5, r.top + 3.5);
                cairo_line_to(cr, r.right - 0.5, r.top + 3.5);
                cairo_line_to(cr, r.right - 0.5, r.bottom);
                cairo_stroke(cr);
            }
            DrawText(cr, command->Label(), r, true, ink);
            continue;
        }
        if (hit.Kind == Part::GroupButton) {
            PaintGroupButton(cr, hit.Node, r, text, line);
            continue;
        }
        if (node.Kind == NodeKind::Group) {
            const RECT label{r.left, r.bottom - GroupLabelHeight, r.right, r.bottom - 2};
            DrawText(cr, command->Label(), label, true, grey);
            SetColor(cr, line);
            cairo_move_to(cr, r.right + 0.5, r.top + 4);
            cairo_line_to(cr, r.right + 0.5, r.bottom - 4);
            cairo_stroke(cr);
            continue;
        }
        // Spinners and drop-down controls have several hits each. Skipping all but Main paints
        // each control once.
        if (hit.Kind != Part::Main)
            continue;
        PaintControl(cr, node, *command, r, ink, highlight, line, body);
    }
}

void FrameworkImpl::PaintControl(cairo_t* cr, const MarkupNode& node, Command& command, const RECT& r, const Rgb& ink,
                                 const Rgb& highlight, const Rgb& line, const Rgb& body) {
    const bool enabled = command.Enabled();
    const bool checked = command.Bool(UI_PKEY_BooleanValue, false);
    // A large button of a shrunk group is laid out in a small row.
    const bool large = r.bottom - r.top > SmallRowHeight;
    if ((node.Kind == NodeKind::ToggleButton && checked) || (m_pressed == &command)) {
        SetColor(cr, highlight);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_fill(cr);
    }
    if (large) {
        const int cx = (r.left + r.right) / 2;
        DrawPicture(cr, command.Picture(true, m_dpi), cx - 16, r.top + 4, 32, enabled);
        DrawText(cr, command.Label(), {r.left, r.top + 40, r.right, r.top + 58}, true, ink);
        return;
    }
    const RECT labelAt{r.left + 22, r.top, r.right, r.bottom};
    switch (node.Kind) {
    case NodeKind::Button:
    case NodeKind::ToggleButton:
        DrawPicture(cr, command.Picture(false, m_dpi), r.left + 3, r.top + 2, 16, enabled);
        DrawText(cr, command.Label(), labelAt, false, ink);
        break;
    case NodeKind::CheckBox: {
        const double bx = r.left + 3.5, by = (r.top + r.bottom) / 2 - 6.5;
        SetColor(cr, body);
        cairo_rectangle(cr, bx, by, 13, 13);
        cairo_fill_preserve(cr);
        SetColor(cr, ink);
        cairo_stroke(cr);
        if (checked) {
            cairo_move_to(cr, bx + 3, by + 7);
            cairo_line_to(cr, bx + 5.5, by + 10);
            cairo_line_to(cr, bx + 10, by + 3);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            cairo_set_line_width(cr, 1);
        }
        DrawText(cr, command.Label(), {r.left + 20, r.top, r.right, r.bottom}, false, ink);
        break;
    }
    case NodeKind::Spinner:
    case NodeKind::ComboBox: {
        int left = r.left;
        if (cairo_surface_t* picture = node.Kind == NodeKind::Spinner ? command.Picture(false, m_dpi) : nullptr) {
            DrawPicture(cr, picture, r.left + 3, r.top + 2, 16, enabled);
            left += 20;
        }
        const int labelWidth = TextWidth(cr, command.Label());
        DrawText(cr, command.Label(), {left + 2, r.top, left + 2 + labelWidth, r.bottom}, false, ink);
        // The box starts label + 8 after the picture and runs to the right edge, so it takes
        // exactly the width that SmallWidth added after the label.
        const RECT box{left + labelWidth + 8, r.top + 1, r.right, r.bottom - 1};
        SetColor(cr, body);
        cairo_rectangle(cr, box.left + 0.5, box.top + 0.5, box.right - box.left - 1, box.bottom - box.top - 1);
        cairo_fill_preserve(cr);
        SetColor(cr, line);
        cairo_stroke(cr);
        std::u16string shown;
        if (node.Kind == NodeKind::Spinner) {
            const PROPVARIANT* value = command.Find(UI_PKEY_DecimalValue);
            if (value != nullptr && value->vt == VT_DECIMAL) {
                // The cap at 10 places keeps the text within the buffer: a DECIMAL has at most 29
                // digits before the point, so sign, digits, point and places need 41 characters of
                // the 64. The format does not follow the user's locale.
                const int places = static_cast<int>(std::min<UINT>(command.Uint(UI_PKEY_DecimalPlaces, 0), 10));
                char buffer[64];
                const auto done = std::to_chars(buffer, buffer + sizeof buffer, ToDouble(value->decVal),
                                                std::chars_format::fixed, places);
                shown = ToUtf16(std::string_view(buffer, static_cast<std::size_t>(done.ptr - buffer)));
            }
            const int mid = (box.top + box.bottom) / 2;
            SetColor(cr, ink);
            cairo_move_to(cr, box.right - 11, mid - 2);
            cairo_line_to(cr, box.right - 7, mid - 6);
            cairo_line_to(cr, box.right - 3, mid - 2);
            cairo_close_path(cr);
            cairo_move_to(cr, box.right - 11, mid + 2);
            cairo_line_to(cr, box.right - 7, mid + 6);
            cairo_line_to(cr, box.right - 3, mid + 2);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else {
            shown = command.Text(UI_PKEY_StringValue, u"");
            DropArrow(cr, box.right - 8, (box.top + box.bottom) / 2, ink);
        }
        // While typed into: the typed text and a caret after it.
        const bool typing = node.Kind == NodeKind::Spinner && m_spinnerEdited == command.Id;
        if (typing)
            shown = m_spinnerText;
        DrawText(cr, shown, {box.left + 4, box.top, box.right - 14, box.bottom}, false, ink);
        if (typing) {
            const double caret = box.left + 4 + TextWidth(cr, shown) + 1.5;
            SetColor(cr, ink);
            cairo_move_to(cr, caret, box.top + 3);
            cairo_line_to(cr, caret, box.bottom - 3);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        break;
    }
    case NodeKind::DropDownGallery:
        if (cairo_surface_t* picture = command.Picture(false, m_dpi)) {
            DrawPicture(cr, picture, r.left + 3, r.top + 2, 16, enabled);
            DrawText(cr, command.Label(), {r.left + 24, r.top, r.right - 14, r.bottom}, false, ink);
        } else {
            DrawText(cr, command.Label(), {r.left + 4, r.top, r.right - 14, r.bottom}, false, ink);
        }
        DropArrow(cr, r.right - 8, (r.top + r.bottom) / 2, ink);
        break;
    case NodeKind::DropDownColorPicker: {
        const int labelWidth = TextWidth(cr, command.Label());
        DrawText(cr, command.Label(), {r.left + 4, r.top, r.left + 4 + labelWidth, r.bottom}, false, ink);
        const UINT type = command.Uint(UI_PKEY_ColorType, UI_SWATCHCOLORTYPE_RGB);
        const UINT color = command.Uint(UI_PKEY_Color, 0);
        const int sx = r.left + labelWidth + 10;
        // The lowest byte is red, then green, then blue: 0x00FF8000 gives red 0, green 128 and
        // blue 255. For any other colour type there is no single colour to show, so the swatch
        // gets the body colour.
        if (type == UI_SWATCHCOLORTYPE_RGB)
            cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                 ((color >> 16) & 0xFF) / 255.0);
        else
            SetColor(cr, body);
        cairo_rectangle(cr, sx + 0.5, r.top + 4.5, 12, 12);
        cairo_fill_preserve(cr);
        SetColor(cr, ink);
        cairo_stroke(cr);
        DropArrow(cr, r.right - 6, (r.top + r.bottom) / 2, ink);
        break;
    }
    default: break;
    }
}

// Draws a group that Relayout has reduced to one button. The search for a picture stops at the
// first child that has one; if none does, picture stays null and the frame is left empty.
void FrameworkImpl::PaintGroupButton(cairo_t* cr, int group, const RECT& r, const Rgb& ink, const Rgb& line) {
    Command* command = Find(m_markup.Nodes[group].Command);
    cairo_surface_t* picture = command != nullptr ? command->Picture(true, m_dpi) : nullptr;
    // A group without a picture of its own shows its first control's.
    for (int node : ChildrenOf(group)) {
        if (picture != nullptr)
            break;
        if (Command* child = Find(m_markup.Nodes[node].Command))
            picture = child->Picture(true, m_dpi);
    }
    const int cx = (r.left + r.right) / 2;
    if (m_pressedGroup == group) {
        SetColor(cr, line);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_fill(cr);
    }
    SetColor(cr, line);
    cairo_rectangle(cr, cx - 17.5, r.top + 3.5, 35, 35);
    cairo_stroke(cr);
    DrawPicture(cr, picture, cx - 16, r.top + 4, 32, true);
    DrawText(cr, command != nullptr ? command->Label() : u"", {r.left, r.top + 42, r.right, r.top + 60}, true, ink);
    DropArrow(cr, cx, r.top + 68, ink);
    SetColor(cr, line);
    // The button's rectangle ends 2 short of its width, so 2.5 puts the separator in the gap
    // before the next group, where a full group has it at r.right + 0.5.
    cairo_move_to(cr, r.right + 2.5, TabRowHeight + 4);
    cairo_line_to(cr, r.right + 2.5, TabRowHeight + BodyHeight - 4);
    cairo_stroke(cr);
}

// Fills a triangle pointing down, 8 wide and 4 high, with x and y at its middle. Callers keep x at
// least 4 away from an edge so that it stays inside.
void FrameworkImpl::DropArrow(cairo_t* cr, int x, int y, const Rgb& ink) {
    SetColor(cr, ink);
    cairo_move_to(cr, x - 4, y - 2);
    cairo_line_to(cr, x + 4, y - 2);
    cairo_line_to(cr, x, y + 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

} // namespace Outside::Ribbon
