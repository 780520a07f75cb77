// The control headers first: the view's namespace ZR::UI::Components::Graphics would hide
// ::Graphics from them.
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/UI/Components/Graphics/CrossSectionUIImpl.h>

#include <Core/TypeName.h>
#include <Outside/Gdi/Utf16.h>

#include <algorithm>
#include <stdexcept>

namespace ZR::UI::Components::Graphics::impl {

namespace {

// One text of the window: InitializeTexts stores the english field under "en" and the slovenian
// field under "sl", both with the same key.
struct WindowText {
    const char* key;
    const char* english;
    const char* slovenian;
};

constexpr WindowText Texts[] = {
    {"CrossSectionView", "Cross section view", "Prečni prerez"},
    {"XZPerpendicularView", "XZ - Perpendicular view", "XZ - Naris"},
    // Button 2 keeps this key although it names the YZ view.
    {"XZParallelView", "YZ - Parallel view", "YZ - Stranski ris"},
    {"XYTopDownView", "XY - Top down view", "XY - Tloris"},
    {"UseDirect2D", "Use Direct2D", "Uporabi Direct2D"},
    {"UseDirect3D11", "Use Direct3D 11", "Uporabi Direct3D 11"},
    {"ShowFeatures", "Show features", "Prikaži značilke"},
    {"Features", "Features", "Značilke"},
    {"Class", "Class", "Razred"},
    {"Standard", "Standard (ASPRS)", "Standard (ASPRS)"},
    {"Reserved", "Reserved (ASPRS)", "Rezervirani razredi (ASPRS)"},
    {"UserDefined", "User defined", "Uporabniški razredi"},
};

// The text key of each button, by command id - 1.
constexpr const char* ButtonKeys[6] = {"XZPerpendicularView", "XZParallelView", "XYTopDownView",
                                       "UseDirect2D",         "UseDirect3D11",  "ShowFeatures"};

constexpr WPARAM Pushed = 4; // BST_PUSHED
// Zero-based index of the "#" column, the third one InitControls adds to the class list. Adding a
// column before it would need a new value here.
constexpr WPARAM CountColumn = 2;
constexpr DWORD PanelStyles = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// Makes a panel whose host window is already a child of the given parent, so the parent needs its
// own window before this is called.
Core::Ptr<::UI::impl::BasicControlImpl> MakePanel(HWND parent) {
    auto panel = Core::MakeObject<::UI::impl::BasicControlImpl>();
    panel->CreateHost(parent);
    return panel;
}

} // namespace

CrossSectionUIImpl::CrossSectionUIImpl(const std::string& language) : texts(language) { InitializeTexts(); }

// Clears the layouts and the swap chain by hand, since the members would otherwise go in reverse
// order of their declaration.
CrossSectionUIImpl::~CrossSectionUIImpl() {
    // Layouts first: they name the controls' windows.
    for (auto* layout : {&windowLayout, &mainLayout, &buttonLayout, &contentLayout, &featuresLayout})
        if (layout->has_value())
            (**layout)->Clear();
    // The chain was made for drawingHost's window, so it goes while that window's object still
    // exists.
    swapChain.Reset();
}

void CrossSectionUIImpl::InitializeTexts() {
    for (const WindowText& text : Texts) {
        texts.Set(text.key, "en", text.english);
        texts.Set(text.key, "sl", text.slovenian);
    }
}

// The order matters: the panels need m_window as parent, and the default handlers are attached to
// buttonBar, which InitControls makes.
void CrossSectionUIImpl::CreateAndInitialize(const ::Graphics::GraphicsInfrastructure& infrastructure,
                                             const ::Graphics::GraphicsDevice& device,
                                             const ::Graphics::DeviceContext& context) {
    Create(Outside::ToUtf16(texts.Translate("CrossSectionView")), 1280, 680);
    InitControls(infrastructure, device, context);
    SetDefaultEvents();
}

void CrossSectionUIImpl::InitControls(const ::Graphics::GraphicsInfrastructure& infrastructure,
                                      const ::Graphics::GraphicsDevice& device,
                                      const ::Graphics::DeviceContext& context) {
    // buttonBar and mainPanel lie in the window itself, contentPanel inside mainPanel. The two
    // pages, drawingHost and featuresHost, are then children of contentPanel, where ShowPage swaps
    // them.
    buttonBar = MakePanel(m_window);
    mainPanel = MakePanel(m_window);
    contentPanel = MakePanel(mainPanel->GetHandle());

    // Command ids run from 1 to 6 and the arrays from 0 to 5: command 3 uses buttons[2] and
    // ButtonKeys[2], the XY view.
    for (int command = 1; command <= 6; ++command)
        buttons[command - 1].emplace(::UI::Button, buttonBar->GetHandle(),
                                     Outside::ToUtf16(texts.Translate(ButtonKeys[command - 1])), command,
                                     BS_PUSHBUTTON | WS_TABSTOP);
    // View 0 is the controller's first view.
    SetButtonPushed(XZViewCommand, true);

    shapeView.emplace(mainPanel.GetRaw(), "en");

    drawingHost = MakePanel(contentPanel->GetHandle());
    featuresHost = MakePanel(contentPanel->GetHandle());

    classList = Core::MakeObject<::UI::impl::ListViewImpl>();
    classList->Create(NextControlId(), mainPanel.GetRaw(), LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, 0, 0, 0, 0);
    classList->AddColumn("", 45);
    classList->AddColumn(texts.Translate("Class"), 112);
    classList->AddColumn("#", CountColumnWidth);
    // The second argument is the group id, 0 to 2, by which the rows are assigned to their group.
    classList->AddGroupEx(texts.Translate("Standard"), 0, true);
    classList->AddGroupEx(texts.Translate("Reserved"), 1, true);
    classList->AddGroupEx(texts.Translate("UserDefined"), 2, true);
    // A row's check box follows its selection.
    classList->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER |
                                LVS_EX_AUTOCHECKSELECT | LVS_EX_AUTOSIZECOLUMNS);

    // The window layer changes visibility through ShowWindow only.
    for (auto* panel : {drawingHost.GetRaw(), buttonBar.GetRaw(), mainPanel.GetRaw()}) {
        // The styles are added before the show, so that the panels clip their children and
        // siblings from their first paint on.
        panel->AddStyle(PanelStyles);
        panel->Show(SW_SHOW);
    }
    featuresHost->Show(SW_HIDE);

    featuresWindow =
        Core::MakeObject<ZR::UI::Components::impl::StatisticsControlImpl>(infrastructure, device, context, "en");
    featuresWindow->Initialize(texts.Translate("Features"), 800, 600);
    // The features window is created as a top-level window. It drops the overlapped style and
    // becomes a child before SetParent puts it into the features page.
    featuresWindow->RemoveStyle(WS_OVERLAPPEDWINDOW);
    featuresWindow->AddStyle(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    featuresWindow->SetParent(featuresHost.GetRaw());
    featuresWindow->Show(SW_SHOW);

    imageView = Core::MakeObject<ZR::UI::Components::impl::ImageViewControlImpl>();
    imageView->CreateHost(featuresHost.GetRaw());

    const ::UI::Control self(Core::Ptr<::UI::impl::WindowImpl>(this));
    buttonLayout.emplace(::UI::Control(buttonBar), ::UI::Horizontal);
    // The layout order differs from the command order: 1, 2, 3, 6 and then 4, 5. Hidden buttons
    // take no room, so the three view buttons stand side by side at 150 each.
    for (int command : {1, 2, 3, 6})
        (*buttonLayout)->AddWindowSized(GetButton(command), ::UI::Scaled, 150);
    for (int command : {4, 5})
        (*buttonLayout)->AddWindowSized(GetButton(command), ::UI::Scaled, 100);

    contentLayout.emplace(::UI::Control(contentPanel), ::UI::Vertical);
    (*contentLayout)->AddControl(drawingHost);

    featuresLayout.emplace(::UI::Control(featuresHost), ::UI::Horizontal);
    (*featuresLayout)->AddControlSized(featuresWindow, ::UI::Fraction, 0.7);
    (*featuresLayout)->AddControl(imageView);

    // The splitters are 6 wide at 96 DPI. FitSidePanels subtracts two of them with the same 6, so
    // both places have to change together.
    const ::UI::SizeRule splitter{6, ::UI::Scaled}, splitterSide{3, ::UI::Scaled};
    // Before the layout's own handler: the side panels' widths for the new size.
    mainPanel->AddMessageHandler(WM_SIZE, [this](HWND, WPARAM, LPARAM size, LRESULT&) {
        // The low word of the size is the new client width. Returning false lets the layout's own
        // handler run next, with the rules just set.
        FitSidePanels(LOWORD(size));
        return false;
    });
    mainLayout.emplace(::UI::Control(mainPanel), ::UI::Horizontal);
    (*mainLayout)->AddControlSized(shapeView->GetPtr(), ::UI::Scaled, ShapeViewWidth);
    (*mainLayout)->AddSplitter(splitter, splitterSide, splitterSide);
    (*mainLayout)->AddControlSized(classList, ::UI::Scaled, ClassListWidth);
    (*mainLayout)->AddSplitter(splitter, splitterSide, splitterSide);
    (*mainLayout)->AddControl(contentPanel);

    windowLayout.emplace(self, ::UI::Vertical);
    (*windowLayout)->AddControlSized(buttonBar, ::UI::Scaled, 30);
    (*windowLayout)->AddControl(mainPanel);

    // Only the view buttons show; the others keep their commands.
    for (int command : {4, 5, 6})
        buttons[command - 1].value()->Show(SW_HIDE);

    // The chain starts at 10 x 10 pixels because the layouts have not been arranged yet;
    // ArrangeAll runs further down.
    swapChain = infrastructure
                    .CreateDxgiSwapChain(device, drawingHost->GetHandle(),
                                         ::Graphics::SwapChainDescription(10, 10, ::Graphics::FormatB8G8R8A8, 1,
                                                                          static_cast<::Graphics::SampleQuality>(0)),
                                         false)
                    .GetPtr();
    // Children of a hidden window take no room: arrange every layout again once the window
    // shows (after the show, through the window's queue).
    AddMessageHandler(WM_SHOWWINDOW, [this](HWND, WPARAM shown, LPARAM, LRESULT&) {
        // A nonzero WPARAM means that the window is being shown; hiding it needs no new
        // arrangement.
        if (shown != 0) {
            // The queued task can run after the window is gone. It holds a weak reference to the
            // life record and calls ArrangeAll only while that record exists and says alive.
            const std::weak_ptr<::UI::Internal::ControlLife> life = GetLife();
            GetDispatchQueue().Push([this, life] {
                if (const auto alive = life.lock(); alive && alive->Alive)
                    ArrangeAll();
            });
            PostMessageW(m_window, ::UI::WM_USER_DISPATCH, 0, 0);
        }
        return false;
    });
    // Arranges once for the hidden window as well, so that the panels have sizes before the first
    // show.
    ArrangeAll();
    ShowPlotPage();
}

// Updates the five layouts from the window inwards. A layout that is not made yet is skipped, so
// the call is harmless during construction.
void CrossSectionUIImpl::ArrangeAll() {
    // Outer layouts first: they give the inner ones their panels' sizes.
    for (auto* layout : {&windowLayout, &mainLayout, &buttonLayout, &contentLayout, &featuresLayout}) {
        // The side panels' rules are fitted after the window layout has sized mainPanel and before
        // mainLayout uses them, so one pass is enough.
        if (layout == &mainLayout && mainPanel)
            FitSidePanels(mainPanel->GetClientSize().first);
        if (layout->has_value())
            (**layout)->Update();
    }
}

// Sizes the count column to its content but not below CountColumnWidth. It measures the rows as
// they are now, so it has to run again after the counts change.
void CrossSectionUIImpl::FitCountColumn() {
    if (!classList)
        return;
    HWND list = classList->GetHandle();
    SendMessageW(list, LVM_SETCOLUMNWIDTH, CountColumn, MAKELPARAM(LVSCW_AUTOSIZE, 0));
    const int dpi = classList->GetDpi() > 0 ? classList->GetDpi() : 96;
    // The least width grows with the DPI: at 144 it is CountColumnWidth * 144 / 96, one and a half
    // times the constant.
    const LRESULT least = CountColumnWidth * dpi / 96;
    if (SendMessageW(list, LVM_GETCOLUMNWIDTH, CountColumn, 0) < least)
        SendMessageW(list, LVM_SETCOLUMNWIDTH, CountColumn, MAKELPARAM(least, 0));
}

// Recomputes the two side panels' rules for the given client width of mainPanel, in pixels, and
// puts them into the layout. m_sideRules remembers what was set last, which is how a later call
// recognises a size the user dragged.
void CrossSectionUIImpl::FitSidePanels(int width) {
    if (!mainLayout || !shapeView || !classList)
        return;
    ::UI::impl::StackLayoutImpl& layout = *mainLayout->GetPtr();
    // Entries 0 and 2 are the shape view and the class list; sizes the user dragged stay.
    const auto same = [](const ::UI::SizeRule& a, const ::UI::SizeRule& b) {
        return a.kind == b.kind && a.value == b.value;
    };
    // Five entries are the shape view, a splitter, the class list, a splitter and the content. If
    // either side rule differs from the remembered one, the method leaves both panels alone.
    if (layout.GetEntryCount() < 5 || !same(layout.GetRule(0), m_sideRules[0]) ||
        !same(layout.GetRule(2), m_sideRules[1]))
        return;
    // At their own widths while the plot keeps half of the panel. Narrower, the class list keeps
    // its width (its columns stay readable) and the shape view takes what is left of that half,
    // down to nothing; only a panel too narrow for the list itself narrows the list.
    const int dpi = layout.GetDpi();
    // Everything is compared in pixels of the current DPI. The two splitters take 12 pixels at 96
    // DPI and 2 * (6 * 144 / 96) = 18 at 144.
    const int shape = ShapeViewWidth * dpi / 96, list = ClassListWidth * dpi / 96, splitters = 2 * (6 * dpi / 96);
    // For a width of 1000 at 96 DPI, room is 500 - 12 = 488 pixels for both side panels. The lower
    // bound 0 keeps tiny widths from giving a negative size.
    const int room = std::max(0, width / 2 - splitters);
    if (shape + list <= room) {
        // Scaled rules carry the width at 96 DPI, while the Pixels rules in the other branches
        // carry sizes that are already scaled.
        m_sideRules = {::UI::SizeRule{ShapeViewWidth, ::UI::Scaled}, ::UI::SizeRule{ClassListWidth, ::UI::Scaled}};
    } else if (list <= width - splitters) {
        m_sideRules = {::UI::SizeRule{static_cast<double>(std::max(0, room - list)), ::UI::Pixels},
                       ::UI::SizeRule{ClassListWidth, ::UI::Scaled}};
    } else {
        m_sideRules = {::UI::SizeRule{0, ::UI::Pixels},
                       ::UI::SizeRule{static_cast<double>(std::max(0, width - splitters)), ::UI::Pixels}};
    }
    // The new rules replace those of entries 0 and 2 in place. The caller still has to let the
    // layout update.
    layout.InsertOrReplaceControl(shapeView->GetPtr(), m_sideRules[0]);
    layout.InsertOrReplaceControl(classList, m_sideRules[1]);
}

// Attaches the window's own reactions. It runs inside CreateAndInitialize, so these handlers come
// before those of AddButtonEvents and the page has already been switched when a caller's function
// runs.
void CrossSectionUIImpl::SetDefaultEvents() {
    // Default processing closes the window.
    AddMessageHandler(WM_CLOSE, [](HWND, WPARAM, LPARAM, LRESULT&) { return false; });
    for (int command : {XZViewCommand, YZViewCommand, XYViewCommand})
        buttonBar->AddCommandHandler(command, [this] { ShowPlotPage(); });
    buttonBar->AddCommandHandler(FeaturesCommand, [this] { ShowFeaturesPage(); });
}

// Gives each view command the push handler first and the caller's function second, so the function
// already sees its button pushed. The features command gets the push handler but no caller's
// function.
void CrossSectionUIImpl::AddButtonEvents(std::function<void()> first, std::function<void()> second,
                                         std::function<void()> third) {
    for (int command : {XZViewCommand, YZViewCommand, XYViewCommand, FeaturesCommand})
        buttonBar->AddCommandHandler(command, [this, command] { PushOnly(command); });
    buttonBar->AddCommandHandler(XZViewCommand, std::move(first));
    buttonBar->AddCommandHandler(YZViewCommand, std::move(second));
    buttonBar->AddCommandHandler(XYViewCommand, std::move(third));
}

// Makes the given button the one pushed among the four page buttons; the two Direct2D and Direct3D
// buttons are left out.
void CrossSectionUIImpl::PushOnly(int command) {
    // Focus first: a button that loses the focus is released.
    if (drawingHost)
        ::SetFocus(drawingHost->GetHandle());
    for (int other : {XZViewCommand, YZViewCommand, XYViewCommand, FeaturesCommand})
        SetButtonPushed(other, other == command);
}

void CrossSectionUIImpl::ShowPlotPage() { ShowPage(drawingHost.GetRaw(), featuresHost.GetRaw()); }

void CrossSectionUIImpl::ShowFeaturesPage() { ShowPage(featuresHost.GetRaw(), drawingHost.GetRaw()); }

// Swaps the page inside contentLayout. It returns early when the wanted page has the visible style
// already, so repeated clicks cause no new layout. The style is the panel's own, so this also
// works while the window is hidden.
void CrossSectionUIImpl::ShowPage(::UI::impl::BasicControlImpl* shown, ::UI::impl::BasicControlImpl* hidden) {
    if (shown == nullptr || hidden == nullptr || !contentLayout || shown->HasStyle(WS_VISIBLE))
        return;
    (*contentLayout)->Clear();
    (*contentLayout)->AddControl(Core::Ptr<::UI::IControl>(shown));
    hidden->Show(SW_HIDE);
    shown->Show(SW_SHOW);
    // A size change makes every layout below arrange again.
    const auto [width, height] = contentPanel->GetClientSize();
    // Setting the same size would be no change, so the panel grows by one pixel and goes back.
    // That gives two WM_SIZE messages for each page switch.
    contentPanel->SetSize(width + 1, height + 1);
    contentPanel->SetSize(width, height);
    (*contentLayout)->Update();
}

ZR::UI::Components::ShapeViewControl CrossSectionUIImpl::GetShapeView() const {
    // The shape view exists only after InitControls; an earlier call throws instead of returning
    // an empty control.
    if (!shapeView)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::UI::Components::ShapeViewControl>());
    return *shapeView;
}

// Returns null for an id outside 1 to 6 or a button not yet made. SetButtonPushed then does
// nothing and IsButtonPushed says false.
HWND CrossSectionUIImpl::GetButton(int command) const {
    if (command < 1 || command > 6 || !buttons[command - 1])
        return nullptr;
    return buttons[command - 1]->GetHandle();
}

void CrossSectionUIImpl::SetButtonPushed(int command, bool pushed) {
    // BM_SETSTATE changes the button's look and sends no click, so no command handler runs from
    // here.
    if (HWND button = GetButton(command))
        SendMessageW(button, BM_SETSTATE, pushed ? Pushed : 0, 0);
}

bool CrossSectionUIImpl::IsButtonPushed(int command) const {
    HWND button = GetButton(command);
    return button != nullptr && (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
}

} // namespace ZR::UI::Components::Graphics::impl
