// A program over libZR.UI.Components.Mfc.Private, with its own copy of the window
// framework: the factory's control, casts between the two copies, items across them.

#include <ZR/UI/Components/Mfc/PropertyControl.h>

#include <gtest/gtest.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <Outside/Mfc/Afx.h>

#include <dlfcn.h>
#include <string>

using ZR::Interfaces::IPropertyItem;
using ZR::Interfaces::PropertyItemType;
using ZR::UI::Components::impl::PropertyControlImpl;

namespace {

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
    EXPECT_EQ(back.GetRaw(), control.GetRaw());

    IPropertyItem* span = control->AddItem("Span", PropertyItemType::Group, nullptr);
    ASSERT_NE(span, nullptr);
    const Data::Variant one(1);
    ASSERT_NE(span->AddItem("Count", &one, nullptr), nullptr);
    Core::Ptr<Data::Interfaces::IObjectList> items;
    ASSERT_TRUE(control->GetItems(items.GetAddressOf(), nullptr));
    ASSERT_EQ(items->GetCount(), 1u);
    Core::Ptr<Core::IObject> first(items->GetAt(0));
    EXPECT_EQ(first.Cast<IPropertyItem>().GetRaw(), span);

    Core::ErrorCode error;
    EXPECT_EQ(control->GetItem("Nobody", error.GetAddressOf()), nullptr);
    EXPECT_EQ(error.GetMessage(), "invalid unordered_map<K, T> key");
    // The library's calls come back in the program's module state.
    EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState());
}

TEST(Library, ExportsItsFactoryByTheMembersName) {
    void* library = dlopen("libZR.UI.Components.Mfc.Private.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(dlsym(library, "_ZN2ZR2UI10Components4impl19PropertyControlImpl14CreateInstanceEv"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN2UI4impl15ControlBaseImplC2Ev"), nullptr) << "the framework stays inside";
    dlclose(library);
}

} // namespace
