// The shape view control: the exported factory, the framework control over the view window,
// keys between tree, grid and the grid's editor, and the adapter to the host's handler.

#include "ShapeViewControlInternal.h"

#include <Core/TypeName.h>

#include <Outside/User/WindowText.h>
#include <algorithm>
#include <stdexcept>

namespace ZR::UI::Components::impl {

namespace {

// Both messages are posted to the grid and answered by handlers that Create adds. Posting instead
// of calling directly lets the WM_PARENTNOTIFY being handled return first, so the editor's window
// is touched after its creation or destruction has run its course.
constexpr UINT kReleaseEditor = WM_APP + 2;
constexpr UINT kSubclassEditor = WM_APP + 3;

// Makes this module's MFC state current for as long as the object lives and restores the previous
// state in its destructor. It has to be a named local at the top of a method, because a temporary
// would be undone before the next statement ran.
struct ModuleState {
    AFX_MAINTAIN_STATE2 State{AfxGetStaticModuleState()};
};

std::u16string WindowTextOf(HWND window) { return Outside::WindowText(window); }

} // namespace

// ---- the adapter

IShapeViewControlHandler* InternalShapeViewHandler::Target() const {
    // The field is read anew for each notification, so SetHandler can change or clear the host's
    // handler at any time without registering the adapter with the view again.
    if (target == nullptr)
        return nullptr;
    return Core::PtrCast<IShapeViewControlHandler>(static_cast<Core::IObject*>(target));
}

void InternalShapeViewHandler::OnViewEvent(CMirelShapeView*) {
    if (auto* handler = Target())
        handler->OnViewEvent(control);
}

void InternalShapeViewHandler::OnViewEmptied(CMirelShapeView*) {
    if (auto* handler = Target())
        handler->OnViewEmptied(control);
}

void InternalShapeViewHandler::OnSelectionCleared(CMirelShapeView*) {
    if (auto* handler = Target())
        handler->OnSelectionCleared(control);
}

void InternalShapeViewHandler::OnShapeSelected(CMirelShapeView*, Shape* shape, Zoom zoom) {
    if (auto* handler = Target())
        handler->OnShapeSelected(control, shape, zoom);
}

void InternalShapeViewHandler::OnLayerSelected(CMirelShapeView*, Layer* layer, Zoom zoom) {
    if (auto* handler = Target())
        handler->OnLayerSelected(control, layer, zoom);
}

void InternalShapeViewHandler::OnShapeModified(CMirelShapeView*, Shape* shape) {
    // A null shape stops here and is not announced as modified, whereas the selection
    // notifications pass on whatever shape they are given.
    if (shape == nullptr)
        return;
    if (auto* handler = Target())
        handler->OnShapeModified(control, shape);
}

void InternalShapeViewHandler::OnPartSelected(CMirelShapeView*, Shape* shape, std::int32_t part, Zoom zoom) {
    if (auto* handler = Target())
        handler->OnPartSelected(control, shape, part, zoom);
}

void InternalShapeViewHandler::OnPointSelected(CMirelShapeView*, Shape* shape, std::int32_t part, std::int32_t point,
                                               Zoom zoom) {
    if (auto* handler = Target())
        handler->OnPointSelected(control, shape, part, point, zoom);
}

// ---- the control

ShapeViewControlImpl::~ShapeViewControlImpl() = default;

Core::Ptr<ShapeViewControlImpl> ShapeViewControlImpl::CreateInstance(const std::string& language) {
    // In place before the constructor runs, so the MFC objects inside m_view are built under this
    // module's state. The view window itself is made later, by Create.
    ModuleState state;
    return Core::Ptr<ShapeViewControlImpl>::Adopt(new ShapeViewControlInternal(language));
}

ShapeViewControlInternal::ShapeViewControlInternal(const std::string& language) : m_view(language) {}

ShapeViewControlInternal::~ShapeViewControlInternal() {
    ModuleState state;
    // The view loses m_handler before its window goes, so nothing raised during the destruction
    // reaches the host through a control that is half torn down.
    m_view.SetHandler(EmptyShapeViewHandler::Shared());
    m_window = nullptr;
    if (m_view.m_hWnd != nullptr)
        m_view.DestroyWindow();
    // The wrappers go after the window because their handlers still run while it is destroyed. An
    // editor open at that moment reports WM_DESTROY through the grid and is moved to
    // m_retiredEditor, and the posted kReleaseEditor no longer finds a grid to arrive at, so both
    // pointers are cleared here.
    m_savedEditorText.reset();
    m_editorControl = nullptr;
    m_retiredEditor = nullptr;
    m_gridControl = nullptr;
    m_treeControl = nullptr;
}

void ShapeViewControlInternal::Create(const wchar_t*) {
    ModuleState state;
    m_view.CreateView();
    HWND window = m_view.m_hWnd;
    // Replaces the whole style, so the visible, popup and frame bits go as well. The window is now
    // a child with no parent, the state AddStyle looks for when it decides to put off showing it.
    SetWindowLongPtrW(window, GWL_STYLE, WS_CHILD);
    ShowWindow(window, SW_HIDE);

    // Set before the handler is registered, since the adapter hands this pointer to the host in
    // each call it forwards.
    m_handler.control = this;
    m_view.SetHandler(&m_handler);
    // Until this is set, AddStyle, RemoveStyle and SetParent stop after the base class call and
    // leave the window alone.
    m_window = window;
    m_treeControl = m_view.GetTreeControl();
    m_gridControl = m_view.GetGridControl();

    // The view window through the framework, once: this control is its wrapper.
    Subclass();

    auto* tree = m_view.GetTreeControl().GetRaw();
    // Without this code a dialog's keyboard handling would use Tab to move the focus itself, and
    // OnTreeKey would not see the key.
    tree->SetDialogCode(DLGC_WANTTAB);
    tree->AddMessageHandler(WM_KEYDOWN, [this](HWND, WPARAM key, LPARAM, LRESULT&) { return OnTreeKey(key); });
    tree->Subclass();

    auto* grid = m_view.GetGridControl().GetRaw();
    grid->AddMessageHandler(WM_CHAR, [this](HWND, WPARAM key, LPARAM, LRESULT&) { return OnGridChar(key); });
    grid->AddMessageHandler(WM_PARENTNOTIFY, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnGridParentNotify(wParam, lParam);
        return false;
    });
    grid->AddMessageHandler(kSubclassEditor, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        SubclassEditor();
        return true;
    });
    // For WM_KILLFOCUS, wParam is the window about to receive the focus. When that is the new
    // editor, its wrapper goes on now, ahead of the editor's first WM_SETFOCUS, so the handler
    // that saves the starting text does not miss it. The posted kSubclassEditor covers an editor
    // that gets the focus some other way.
    grid->AddMessageHandler(WM_KILLFOCUS, [this](HWND, WPARAM next, LPARAM, LRESULT&) {
        if (m_editorControl && reinterpret_cast<HWND>(next) == m_editorControl->GetHandle())
            SubclassEditor();
        return false;
    });
    grid->AddMessageHandler(kReleaseEditor, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        m_retiredEditor = nullptr;
        return true;
    });
    grid->Subclass();
}

void ShapeViewControlInternal::AddStyle(DWORD bits) {
    HwndControlImpl::AddStyle(bits);
    if ((bits & WS_VISIBLE) == 0 || m_window == nullptr)
        return;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE));
    // Right after Create the style is WS_CHILD and GetParent gives null, so a request to show is
    // only remembered and SetParent carries it out. In the other cases the window shows at once,
    // without being activated.
    if ((style & WS_CHILD) != 0 && ::GetParent(m_window) == nullptr)
        m_showInParent = true;
    else
        ShowWindow(m_window, SW_SHOWNA);
}

void ShapeViewControlInternal::RemoveStyle(DWORD bits) {
    HwndControlImpl::RemoveStyle(bits);
    if ((bits & WS_VISIBLE) != 0 && m_window != nullptr) {
        // Also cancels a show that is still waiting, so showing and then hiding before there is a
        // parent leaves the window hidden when SetParent comes.
        m_showInParent = false;
        ShowWindow(m_window, SW_HIDE);
    }
}

void ShapeViewControlInternal::SetParent(::UI::IControl* parent) {
    HwndControlImpl::SetParent(parent);
    // Tested after the base class call, when the new parent can be seen. If the window still has
    // none, the flag stays set for a later SetParent.
    if (m_showInParent && m_window != nullptr && ::GetParent(m_window) != nullptr) {
        m_showInParent = false;
        ShowWindow(m_window, SW_SHOWNA);
    }
}

// Return moves to the grid without asking where the focus is; Tab does so only while the tree
// window itself has it. True marks the key as used.
bool ShapeViewControlInternal::OnTreeKey(WPARAM key) {
    ModuleState state;
    HWND tree = m_view.GetTree().m_hWnd;
    if (key == VK_RETURN) {
        ::SetFocus(m_view.GetGrid().m_hWnd);
        return true;
    }
    if (key == VK_TAB && ::GetFocus() == tree) {
        ::SetFocus(m_view.GetGrid().m_hWnd);
        return true;
    }
    return false;
}

// Works on WM_CHAR, so the values are character codes: 27 is Escape, 13 Enter and 9 Tab. Escape
// switches between the two panes, going to the tree from the grid and to the grid from anywhere
// else. Enter is taken without any effect, and Tab leaves for the tree only when the grid itself
// has the focus.
bool ShapeViewControlInternal::OnGridChar(WPARAM key) {
    ModuleState state;
    HWND grid = m_view.GetGrid().m_hWnd;
    HWND tree = m_view.GetTree().m_hWnd;
    if (key == 27) {
        ::SetFocus(::GetFocus() == grid ? tree : grid);
        return true;
    }
    if (key == 13)
        return true;
    if (key == 9 && ::GetFocus() == grid) {
        ::SetFocus(tree);
        return true;
    }
    return false;
}

void ShapeViewControlInternal::OnGridParentNotify(WPARAM wParam, LPARAM lParam) {
    // For creation and destruction the high word holds the child's id and the low word the event,
    // with the child's window in lParam. Children of the grid other than the in-place editor are
    // ignored.
    if (HIWORD(wParam) != AFX_PROPLIST_ID_INPLACE)
        return;
    const UINT event = LOWORD(wParam);
    if (event == WM_CREATE) {
        HWND editor = reinterpret_cast<HWND>(lParam);
        m_savedEditorText.reset();
        m_editorControl = Core::MakeObject<::UI::impl::HwndControlImpl>(editor);
        m_editorControl->SetDialogCodeMask(DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTTAB);
        m_editorControl->AddMessageHandler(WM_SETFOCUS, [this](HWND window, WPARAM, LPARAM, LRESULT&) {
            // Only the first focus saves the text. If 10 is changed to 12 and the focus leaves and
            // comes back to the same editor, Escape still restores 10.
            if (!m_savedEditorText)
                m_savedEditorText = WindowTextOf(window);
            return false;
        });
        m_editorControl->AddMessageHandler(WM_CHAR, [this](HWND window, WPARAM key, LPARAM, LRESULT&) {
            ModuleState state;
            if (key == 27) {
                // The old text goes back before the focus moves, because SetFocus sends the focus
                // messages at once and whatever reacts to them should read the restored text.
                if (m_savedEditorText)
                    SetWindowTextW(window, m_savedEditorText->c_str());
                ::SetFocus(m_view.GetGrid().m_hWnd);
                return true;
            }
            if (key == 13) {
                ::SetFocus(m_view.GetGrid().m_hWnd);
                return true;
            }
            if (key == 9) {
                ::SetFocus(m_view.GetTree().m_hWnd);
                return true;
            }
            return false;
        });
        // The grid's own wrapper of the editor routes it once the editor exists; this one
        // goes over it when the editor takes the focus, or right after, so that it sees the
        // editor's keys first.
        m_editorPending = true;
        PostMessageW(m_view.GetGrid().m_hWnd, kSubclassEditor, 0, 0);
    } else if (event == WM_DESTROY) {
        // The editor's own procedure still has to see the end of it: its wrapper goes once
        // the destruction is over.
        m_editorPending = false;
        // The wrapper is kept alive here until kReleaseEditor arrives. With the pending flag
        // already cleared, a kSubclassEditor still in the queue does nothing.
        m_retiredEditor = std::move(m_editorControl);
        m_savedEditorText.reset();
        PostMessageW(m_view.GetGrid().m_hWnd, kReleaseEditor, 0, 0);
    }
}

void ShapeViewControlInternal::SubclassEditor() {
    // Reached both from the grid's WM_KILLFOCUS and from the posted message. Whichever comes first
    // clears the flag, so each editor is subclassed once.
    if (!m_editorPending || !m_editorControl)
        return;
    m_editorPending = false;
    m_editorControl->Subclass();
}

void ShapeViewControlInternal::SetAllowEditing(bool allow) {
    ModuleState state;
    m_view.SetAllowEditing(allow);
}

void ShapeViewControlInternal::ShowLayers(const std::vector<Layer*>& layers) {
    ModuleState state;
    m_view.ShowLayers(layers);
}

void ShapeViewControlInternal::AddLayer(Layer* layer, bool expand) {
    ModuleState state;
    m_view.AddLayer(layer, expand);
}

void ShapeViewControlInternal::RemoveLayer(Layer* layer) {
    ModuleState state;
    m_view.RemoveLayerItems(layer);
}

void ShapeViewControlInternal::Clear() {
    ModuleState state;
    m_view.Clear();
}

void ShapeViewControlInternal::AddShape(Shape* shape) {
    ModuleState state;
    m_view.AddShape(shape);
}

void ShapeViewControlInternal::AddShapes(std::vector<Shape*> shapes, bool expand) {
    ModuleState state;
    m_view.AddShapes(shapes, expand);
}

bool ShapeViewControlInternal::ContainsShape(Shape* shape) {
    ModuleState state;
    return m_view.ContainsShape(shape);
}

void ShapeViewControlInternal::RemoveShape(Shape* shape) {
    ModuleState state;
    m_view.RemoveShape(shape);
}

void ShapeViewControlInternal::ShowLayerProperties(Layer* layer) {
    ModuleState state;
    CTreeCtrl& tree = m_view.GetTree();
    // Layers are the root items and carry their pointer as item data, so searching the top level
    // is enough. The page is refreshed without zooming, and a layer that is not in the tree
    // changes nothing.
    for (HTREEITEM root = tree.GetRootItem(); root != nullptr; root = tree.GetNextSiblingItem(root)) {
        if (tree.GetItemData(root) == reinterpret_cast<DWORD_PTR>(layer)) {
            m_view.RefreshSelectedShape(root, false, SelectionZoomType::None, false, false);
            return;
        }
    }
}

void ShapeViewControlInternal::SetNotifyWhenEmptied(bool notify) {
    ModuleState state;
    m_view.SetNotifyWhenEmptied(notify);
}

void ShapeViewControlInternal::RefreshSelection() {
    ModuleState state;
    // With nothing selected there is no page to refresh, and the call has no effect.
    if (HTREEITEM selected = m_view.GetTree().GetSelectedItem())
        m_view.RefreshSelectedShape(selected, false, SelectionZoomType::None, true, true);
}

} // namespace ZR::UI::Components::impl
