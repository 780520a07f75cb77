// The program's icons, loaded once per process from the test program's own resources.
#include <Arb/Resources.h>

#include <UI/Bitmap.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ArboristResources, OneObjectLoadedOnceAndRetriedAfterAFailure) {
    // A group that is missing fails the call; nothing is kept.
    Arb::impl::ResourcesImpl::SetIconIds(104, 999);
    ZR_EXPECT_THROW_MESSAGE(Arb::impl::ResourcesImpl::GetInstance(), "Invalid resource!!!");
    Arb::impl::ResourcesImpl::SetIconIds(998, 115);
    ZR_EXPECT_THROW_MESSAGE(Arb::impl::ResourcesImpl::GetInstance(), "Invalid resource!!!");

    // The next call tries again; two threads asking at once get one object.
    Arb::impl::ResourcesImpl::SetIconIds(104, 115);
    Core::Ptr<Arb::impl::ResourcesImpl> first, second;
    std::thread one([&] { first = Arb::impl::ResourcesImpl::GetInstance(); });
    std::thread two([&] { second = Arb::impl::ResourcesImpl::GetInstance(); });
    one.join();
    two.join();
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_EQ(first.GetRaw(), second.GetRaw());
    EXPECT_NE(first->GetFirstIcon()->GetHandle(), nullptr);
    EXPECT_NE(first->GetSecondIcon()->GetHandle(), nullptr);
    // Made once: later failures of the ids change nothing.
    Arb::impl::ResourcesImpl::SetIconIds(1, 2);
    EXPECT_EQ(Arb::impl::ResourcesImpl::GetInstance().GetRaw(), first.GetRaw());
    Arb::impl::ResourcesImpl::SetIconIds(104, 115);
}

// The launch window's logo and icon are there too.
TEST(ArboristResources, TheLaunchWindowsPicturesAreCompiledIn) {
    const UI::Bitmap logo(113);
    EXPECT_EQ(logo->GetWidth(), 240u);
    EXPECT_EQ(logo->GetHeight(), 240u);
    for (std::uint16_t id = 104; id <= 116; ++id) {
        if (id != 113) {
            EXPECT_NE(UI::Icon(id)->GetHandle(), nullptr) << id;
        }
    }
}

} // namespace
