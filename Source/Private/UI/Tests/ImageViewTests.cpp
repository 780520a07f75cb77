/*
 * Tests the image viewer, which keeps a list of grids with their names and steps through it with
 * two buttons that wrap round at the ends. Make builds a parent window with the viewer inside and
 * waits until it is mapped; real clicks then go through X, and the label tells which image was
 * reached. The second test leaves the buttons alone and checks what AddImage stores, stretches or
 * refuses.
 */
#include <ZR/UI/Components/ImageViewControlImpl.h>

#include <ZrTesting/LogCapture.h>

#include "StatisticsXvfbSupport.h"

#include <opencv2/core.hpp>

#include <string>

namespace {

using StatisticsTesting::PumpAlertably;
using StatisticsTesting::WindowText;
using ZR::Extensions::CVGrid;
using ZR::UI::Components::impl::ImageViewControlImpl;

// The cells rise row by row from -7 in steps of scale, so lowest and highest are known: Grid(5, 4,
// 0.5) runs from -7 to 0.5 * 19 - 7 = 2.5.
CVGrid Grid(int width, int height, double scale) {
    CVGrid grid(width, height, {{0, 0}, {static_cast<double>(width), static_cast<double>(height)}}, {1, 1, 0});
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            grid.At(c, r) = scale * (r * width + c) - 7.0;
    return grid;
}

class ImageViewXvfb : public StatisticsTesting::XvfbSuite {
protected:
    ImageViewXvfb() : XvfbSuite(u"viewer") {}
    void TearDown() override {
        // The viewer sits inside the parent window, so it is released before the base class takes
        // down the parent and the server.
        m_viewer.Reset();
        XvfbSuite::TearDown();
    }
    void Make() {
        ASSERT_NO_FATAL_FAILURE(MakeParent(300, 80));
        m_viewer = Core::MakeObject<ImageViewControlImpl>();
        m_viewer->CreateHost(static_cast<UI::IControl*>(m_parent.GetRaw()));
        ASSERT_TRUE(Mapped(m_parent->GetHandle()));
        Focus(m_parent->GetHandle());
    }
    std::u16string Label() { return WindowText(m_viewer->GetLabel()); }
    // A click on a button through XTest, then the label it leads to.
    ::testing::AssertionResult ClickShows(int command, const std::u16string& expected) {
        Click(m_viewer->GetButton(command), 20, 10);
        // The click travels through the X server, so the label is polled while messages are pumped
        // and not read straight away.
        if (PumpAlertably([&] { return Label() == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the label reads " << Outside::ToUtf8(Label());
    }

    Core::Ptr<ImageViewControlImpl> m_viewer;
};

TEST_F(ImageViewXvfb, TheButtonsStepRoundTheListAndTheLabelWaitsForAStep) {
    Make();
    EXPECT_EQ(Label(), u"ImageName");
    EXPECT_NE(m_viewer->GetIdentifier(), "random");
    // An empty list: both buttons do nothing.
    Click(m_viewer->GetButton(ImageViewControlImpl::NextCommand), 20, 10);
    Click(m_viewer->GetButton(ImageViewControlImpl::PreviousCommand), 20, 10);
    StatisticsTesting::Settle();
    EXPECT_EQ(m_viewer->GetCurrentIndex(), 0);
    EXPECT_EQ(Label(), u"ImageName");

    m_viewer->AddImage("Heights", Grid(4, 3, 1), false);
    m_viewer->AddImage("LoFS Normals", Grid(4, 3, 2), false);
    m_viewer->AddImage("Širina", Grid(4, 3, 3), false);
    EXPECT_EQ(Label(), u"ImageName") << "adding leaves the label";
    EXPECT_TRUE(ClickShows(ImageViewControlImpl::PreviousCommand, u"Širina")) << "Previous on the first: the last";
    EXPECT_EQ(m_viewer->GetCurrentIndex(), 2);
    EXPECT_TRUE(ClickShows(ImageViewControlImpl::NextCommand, u"Heights")) << "Next on the last: the first";
    EXPECT_TRUE(ClickShows(ImageViewControlImpl::NextCommand, u"LoFS Normals"));
    XSync(m_display, False);
    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(m_parent->GetHandle()), Picture("image-viewer.png"));

    // ShowImage ignores indexes outside the list.
    m_viewer->ShowImage(7);
    m_viewer->ShowImage(-1);
    EXPECT_EQ(Label(), u"LoFS Normals");
}

TEST_F(ImageViewXvfb, GridsAreCopiedAndStretchedAndEmptyOnesRefused) {
    Make();
    ZrTesting::LogCapture log;
    m_viewer->AddImage("empty", CVGrid(), false);
    m_viewer->AddImage("no columns", Grid(1, 1, 1).ZeroLike(), false);
    CVGrid zeroWidth = Grid(3, 3, 1);
    zeroWidth.width = 0;
    m_viewer->AddImage("zero width", zeroWidth, false);
    EXPECT_EQ(m_viewer->images.size(), m_viewer->names.size());
    EXPECT_EQ(m_viewer->names, (std::vector<std::string>{"no columns"}));
    // Two refusals, for the default grid and for the one whose width was set to 0. The 1 x 1 grid
    // of zeros is accepted, and its name is the one in the list.
    EXPECT_EQ(log.Messages(6, "Invalid image size!").size(), 2u);
    EXPECT_EQ(log.Joined("|").at(0), "6|ZR::UI::Components::impl::ImageViewControlImpl::AddImage|Invalid image size!");

    CVGrid source = Grid(5, 4, 0.5);
    m_viewer->AddImage("Heights", source, true);
    const CVGrid& copy = m_viewer->images.back();
    double low = 0, high = 0;
    cv::minMaxLoc(copy.matrix, &low, &high);
    // The true passed to AddImage asks for stretching: the source's -7 becomes 0 and its 2.5
    // becomes 1.
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 1.0);
    EXPECT_EQ(copy.width, 5);
    EXPECT_EQ(copy.height, 4);
    EXPECT_EQ(copy.cellSize.x, source.cellSize.x);
    EXPECT_EQ(source.At(0, 0), -7.0) << "the caller's grid is not touched";
    // This cell is changed back after the grid was added, so the stored image can still show 1000
    // only if it has cells of its own.
    source.At(1, 1) = 1000;
    m_viewer->AddImage("Raw", source, false);
    source.At(1, 1) = 0;
    EXPECT_EQ(m_viewer->images.back().At(1, 1), 1000.0) << "a deep copy";
}

} // namespace
