/*
 * Checks that interface casts and reference counts hold when an object is made in one shared
 * library and cast, stored or released in another. The helpers wrap the raw pointers of the
 * factory functions in owning Ptrs, and the tests then send those objects both ways: Foundation
 * objects into the probe library, probe objects into the test program and into a Foundation list.
 * The expected masks are sums of the CastProbeInterface bits.
 */
#include <CastProbe/CastProbe.h>

#include <Core/Ptr.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <stdexcept>
#include <string>

using CastProbe::Interfaces::IProbe;
using Data::Interfaces::IArray;
using Data::Interfaces::IObjectList;

namespace {

// The factory hands over an object whose count is already 1. Adopt takes over that reference; the
// plain Ptr constructor would add a second one that nobody releases, and the live count would
// never fall back.
Core::Ptr<IProbe> NewProbe(std::int32_t tag) {
    IProbe* raw = nullptr;
    EXPECT_TRUE(CastProbe_CreateProbe(tag, &raw));
    return Core::Ptr<IProbe>::Adopt(raw);
}

Core::Ptr<IArray> NewArray() {
    IArray* raw = nullptr;
    EXPECT_TRUE(Data_CreateArray(&raw));
    return Core::Ptr<IArray>::Adopt(raw);
}

Core::Ptr<IObjectList> NewList() {
    IObjectList* raw = nullptr;
    EXPECT_TRUE(Data_CreateObjectList(&raw));
    return Core::Ptr<IObjectList>::Adopt(raw);
}

std::uint32_t ClassifyWithPtr(Core::IObject* object) {
    // Starts with all bits set, a value no expected mask equals, so a call that leaves the result
    // unwritten cannot pass for a match.
    std::uint32_t interfaces = 0xffffffff;
    EXPECT_TRUE(CastProbe_ClassifyWithPtr(object, &interfaces));
    return interfaces;
}

} // namespace

// Objects made in libZR.Foundation.so, cast inside another shared library.
TEST(CrossLibraryCast, FoundationObjectsCastInsideTheProbe) {
    auto array = NewArray();
    auto list = NewList();
    EXPECT_EQ(CastProbe_Classify(array.GetRaw()), CastProbeArray);
    EXPECT_EQ(CastProbe_Classify(list.GetRaw()), CastProbeObjectList);
    EXPECT_EQ(ClassifyWithPtr(array.GetRaw()), CastProbeArray);
    EXPECT_EQ(ClassifyWithPtr(list.GetRaw()), CastProbeObjectList);
    EXPECT_EQ(CastProbe_Classify(nullptr), 0u);
}

// Objects made in the probe, cast in the test program.
TEST(CrossLibraryCast, ProbeObjectsCastInTheTestProgram) {
    auto probe = NewProbe(42);
    EXPECT_EQ(probe.Get(), probe.GetRaw()); // the liveness test is a cast too
    // A probe is a list as well, so the mask is 4 | 2 = 6.
    EXPECT_EQ(CastProbe_Classify(probe.GetRaw()), CastProbeProbe | CastProbeObjectList);

    Core::IObject* object = probe.GetRaw();
    auto* asList = dynamic_cast<IObjectList*>(object);
    ASSERT_NE(asList, nullptr);
    // Casts sideways, from the IObject base reached through IObjectList to the IProbe of the same
    // object. This needs the type information of the complete object, which was built in the other
    // library.
    EXPECT_EQ(dynamic_cast<IProbe*>(static_cast<Core::IObject*>(asList)), probe.GetRaw());
    EXPECT_EQ(dynamic_cast<IArray*>(object), nullptr);

    Core::Ptr<IObjectList> list = probe.Cast<IObjectList>();
    EXPECT_EQ(list.Get(), asList);
    EXPECT_EQ(Core::PtrCast<IProbe>(list)->GetTag(), 42);
    Core::Ptr<IProbe> back(list);
    EXPECT_EQ(back->GetTag(), 42);

    // In the message, "Interface" names the type of the pointer cast from and "Implementation" the
    // type asked for.
    ZR_EXPECT_THROW_MESSAGE(probe.Cast<IArray>(),
                            "Cannot cast to desired interface: Interface: struct CastProbe::Interfaces::IProbe "
                            "Implementation: struct Data::Interfaces::IArray");

    // The probe's own list operations, called from here on an object of the probe.
    list->Add(NewArray().GetRaw());
    // The temporary Ptr around the new array is gone by now; the list's own reference keeps the
    // array alive for the lines below.
    EXPECT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(CastProbe_Classify(list->GetAt(0)), CastProbeArray);
}

// Probe objects kept by a Foundation list and read back through it.
TEST(CrossLibraryCast, FoundationListHoldsProbeObjects) {
    // The counter is shared by the whole process, so the test compares with a starting value and
    // not with zero.
    const std::int32_t liveBefore = CastProbe_GetLiveCount();
    auto list = NewList();
    for (std::int32_t tag : {1, 2, 3})
        list->Add(NewProbe(tag).GetRaw());
    list->Add(NewArray().GetRaw());
    EXPECT_EQ(CastProbe_GetLiveCount(), liveBefore + 3);
    ASSERT_EQ(list->GetCount(), 4u);

    for (std::size_t i = 0; i < 3; ++i) {
        // Built from a raw pointer, the Ptr casts to IProbe and adds its own reference, released
        // at the end of the pass. Index 0 holds tag 1, hence i + 1 below.
        Core::Ptr<IProbe> probe(list->GetAt(i));
        EXPECT_EQ(probe->GetTag(), static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(ClassifyWithPtr(list->GetAt(i)), CastProbeProbe | CastProbeObjectList);
    }
    EXPECT_EQ(Core::Ptr<IArray>(list->GetAt(3))->GetSize(), 0u);
    EXPECT_THROW(Core::Ptr<IProbe>(list->GetAt(3)), std::runtime_error);

    // The list passed to the probe is still a Foundation list there.
    EXPECT_EQ(CastProbe_Classify(list.GetRaw()), CastProbeObjectList);

    // The list holds the last references to the three probes, so dropping it must destroy them and
    // bring the count back.
    list.Reset();
    EXPECT_EQ(CastProbe_GetLiveCount(), liveBefore);
}
