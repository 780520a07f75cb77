// A program over libZR.UI.Components.Mfc.Private, with its own copy of the window
// framework: the factory's control, casts between the two copies, items across them.

#include <UI/DynamicLayout.h>

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/UI/Components/Mfc/PropertyControl.h>
#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <gtest/gtest.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Data/Variant.h>
#include <Outside/Mfc/Afx.h>

#include <dlfcn.h>
#include <string>
#include <vector>

using ZR::Interfaces::IPropertyItem;
using ZR::Interfaces::PropertyItemType;
using ZR::UI::Components::impl::PropertyControlImpl;

namespace {

// Follows one control through the library boundary: creation, a cast to the framework interface
// and back, items, and a failed lookup. The last check makes sure that the calls into the library
// left the program's MFC module state current.
TEST(Library, TheFactoryMakesAControlWithOneReferenceThatTheProgramCastsBack) {
    auto parent = Core::MakeObject<UI::impl::BasicControlImpl>();
    parent->Create(u"Host", 400, 300);
    Core::Ptr<PropertyControlImpl> control = PropertyControlImpl::CreateInstance();
    ASSERT_TRUE(control);
    control->Create(parent->GetHandle(), u"Properties");
    EXPECT_EQ(GetParent(control->GetHandle()), parent->GetHandle());

    // The program holds it as a framework control and casts it back.
    Core::Ptr<UI::IControl> asControl(control);
    Core::Ptr<PropertyControlImpl> back = asControl.Cast<PropertyControlImpl>();
    // Equal raw pointers show that the cast back, made by the program's copy of the framework,
    // reaches the very object that the library's copy created.
    EXPECT_EQ(back.GetRaw(), control.GetRaw());

    IPropertyItem* span = control->AddItem("Span", PropertyItemType::Group, nullptr);
    ASSERT_NE(span, nullptr);
    const Data::Variant one(1);
    ASSERT_NE(span->AddItem("Count", &one, nullptr), nullptr);
    Core::Ptr<Data::Interfaces::IObjectList> items;
    ASSERT_TRUE(control->GetItems(items.GetAddressOf(), nullptr));
    // The list holds top-level items only: "Count" was added under "Span", so the number is 1 and
    // not 2.
    ASSERT_EQ(items->GetCount(), 1u);
    Core::Ptr<Core::IObject> first(items->GetAt(0));
    EXPECT_EQ(first.Cast<IPropertyItem>().GetRaw(), span);

    Core::ErrorCode error;
    // An unknown name gives null and fills the error object, so no exception has to cross the
    // library boundary. The exact message is compared, so a different lookup container or wording
    // would fail here.
    EXPECT_EQ(control->GetItem("Nobody", error.GetAddressOf()), nullptr);
    EXPECT_EQ(error.GetMessage(), "invalid unordered_map<K, T> key");
    // The library's calls come back in the program's module state.
    EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState());
}

TEST(Library, ExportsItsFactoryByTheMembersName) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so the test
    // looks at the copy the program runs with and never loads another. The handle still counts as
    // a reference, which dlclose gives back.
    void* library = dlopen("libZR.UI.Components.Mfc.Private.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(dlsym(library, "_ZN2ZR2UI10Components4impl19PropertyControlImpl14CreateInstanceEv"), nullptr);
    // The mangled name includes the parameter type, here std::string in libstdc++'s __cxx11 form.
    // A changed signature or string ABI makes the lookup return null.
    EXPECT_NE(dlsym(library, "_ZN2ZR2UI10Components4impl20ShapeViewControlImpl14CreateInstanceERKNSt7__cxx1112basic_"
                             "stringIcSt11char_traitsIcESaIcEEE"),
              nullptr);
    // A lookup through this handle searches the library and its dependencies, not the program, so
    // the program's own copy of the framework can't produce a false hit. An exported constructor
    // could let the loader bind one copy's calls to the other.
    EXPECT_EQ(dlsym(library, "_ZN2UI4impl15ControlBaseImplC2Ev"), nullptr) << "the framework stays inside";
    dlclose(library);
}

// The program's handler of the shape view.
class ShapeViewHost final : public Core::impl::ObjectImpl<ZR::UI::Components::IShapeViewControlHandler> {
public:
    using Control = ZR::UI::Components::impl::ShapeViewControlImpl;
    using Shape = ZR::Spatial::Shape::impl::ShapeObjectImpl;
    using Zoom = ZR::UI::Components::SelectionZoomType;
    // Calls in order of arrival, each as a short text. A shape at Position 1 selected with Center
    // is noted as "shape 1 1"; for layers the zoom is left out.
    std::vector<std::string> Calls;
    Control* Last = nullptr;
    // Overridden only because the interface is pure virtual. Like the other empty overrides, it
    // leaves no entry in Calls.
    void OnViewEvent(Control*) override {}
    void OnViewEmptied(Control* c) override { Note(c, "emptied"); }
    void OnSelectionCleared(Control* c) override { Note(c, "cleared"); }
    void OnShapeSelected(Control* c, Shape* shape, Zoom zoom) override {
        Note(c, "shape " + std::to_string(shape->Position) + " " + std::to_string(static_cast<int>(zoom)));
    }
    void OnLayerSelected(Control* c, ZR::Spatial::Shape::impl::ShapeLayerImpl* layer, Zoom) override {
        Note(c, std::string("layer ") + layer->GetName());
    }
    void OnShapeModified(Control*, Shape*) override {}
    void OnPartSelected(Control*, Shape*, std::int32_t, Zoom) override {}
    void OnPointSelected(Control*, Shape*, std::int32_t, std::int32_t, Zoom) override {}

private:
    void Note(Control* c, std::string call) {
        Last = c;
        Calls.push_back(std::move(call));
    }
};

// Takes the steps of the wrapper's parent constructor one by one, with dark mode fixed to off,
// then hands over one shape and removes it again.
TEST(Library, TheShapeViewShowsTheProgramsLayersAndReportsToItsHandler) {
    auto panel = Core::MakeObject<UI::impl::BasicControlImpl>();
    panel->Create(u"Panel", 300, 400);
    ZR::UI::Components::ShapeViewControl view("en");
    EXPECT_EQ(view.GetHandle(), nullptr);
    // Has to come before Create, which is when the setting is taken up.
    view.SetDarkMode(false);
    view.Create(L"ShapeView");
    view->RemoveStyle(0xFFFFFFFF);
    // 0x50000000 is WS_CHILD (0x40000000) plus WS_VISIBLE (0x10000000), the only two styles left
    // after the removal above.
    view->AddStyle(0x50000000);
    view->SetParent(panel.GetRaw());
    auto layout = Core::MakeObject<UI::impl::StackLayoutImpl>(panel.GetRaw());
    layout->Initialize();
    layout->AddControl(view.GetPtr());
    layout->Update();
    ShapeViewHost host;
    view.SetHandler(&host);
    EXPECT_EQ(GetParent(view.GetHandle()), panel->GetHandle());
    Core::Ptr<UI::IControl> asControl(view.GetPtr());
    EXPECT_EQ(asControl.Cast<ZR::UI::Components::impl::ShapeViewControlImpl>().GetRaw(), view.GetPtr().GetRaw());

    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Poles");
    const ZR::Spatial::Shape::impl::ShapeLayerImpl::Point point{1, 2, 0};
    for (int i = 0; i < 3; ++i)
        layer->AddShapeObject(std::span<const ZR::Spatial::Shape::impl::ShapeLayerImpl::Point>(&point, 1));
    // Hands over only the middle one of the three shapes, so the checks below can tell a shape
    // that was given to the view from one that merely belongs to the same layer.
    view.ShowShapes({layer->GetShapeObjectAt(std::uint64_t{1})}, true);
    EXPECT_TRUE(view.ContainsShape(layer->GetShapeObjectAt(std::uint64_t{1})));
    EXPECT_FALSE(view.ContainsShape(layer->GetShapeObjectAt(std::uint64_t{0})));
    view.RemoveShape(layer->GetShapeObjectAt(std::uint64_t{1}));
    EXPECT_FALSE(view.ContainsShape(layer->GetShapeObjectAt(std::uint64_t{1})));
    view.RemoveLayer(layer.GetRaw());
    // Stops the test here if nothing was noted, since back() on an empty vector is undefined. Only
    // the latest entry is compared, so earlier notifications may vary.
    ASSERT_FALSE(host.Calls.empty());
    EXPECT_EQ(host.Calls.back(), "emptied");
    EXPECT_EQ(host.Last, view.GetPtr().GetRaw());
    EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState());
    // The view doesn't own its handler, and host is destroyed before view because it was declared
    // later. Without this line the view would keep a dangling pointer while it is torn down.
    view.SetHandler(nullptr);
    layout->Clear();
}

} // namespace
