// The cross-section view under Xvfb: the window and its buttons and class list (XTest), the
// shape view's handler, and the controller on LAS files made by the test writer, against
// numpy's reading of the same files and cs2cs.

#include <ZR/UI/Components/CanvasControls.h>
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/UI/Components/Graphics/CrossSectionControllerImpl.h>

#include <ZR/Api/Spatial/ShapeTypes.h>
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Structures/Style.h>

#include <Core/LogRecord.h>
#include <Data/Variant.h>
#include <Outside/Las/LasFile.h>
#include <Outside/Mfc/Afx.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

// X11 last (through the support header): its macros (None, Bool) would rewrite the headers above.
#include "StatisticsXvfbSupport.h"

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace Section = ZR::UI::Components::Graphics;
using Section::impl::CrossSectionControllerImpl;
using Section::impl::CrossSectionRendererImpl;
using Section::impl::CrossSectionUIImpl;
using Section::impl::SectionSegment;
using Section::impl::SectionVertex;
using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObject = ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ShapePart = ZR::Spatial::Shape::ShapePart;
using ZrTesting::LogCapture;
using Point3 = Geometry::Point3<double>;

std::string Python() { return "/usr/bin/python3"; }
// One Python script serves as the independent reference: its "write" command makes LAS files and
// its "project" command reads them back and computes the expected plot points.
std::string Peer() { return (ZrTesting::CaseFolder("CrossSection") / "section_numpy.py").string(); }

// Has the script write count random points inside the given box, with classes from the
// comma-separated list. The same seed is passed for the same test, so a failure can be repeated.
// An ASSERT inside this helper leaves the helper and not the calling test.
void WriteSectionLas(const std::string& path, int seed, int count, double xmin, double xmax, double ymin, double ymax,
                     double zmin, double zmax, const std::string& classes, const std::array<double, 3>& offset = {}) {
    // Seventeen significant digits let a double survive the trip through text, so both sides
    // calculate with the same limits.
    auto text = [](double v) {
        std::ostringstream s;
        s.precision(17);
        s << v;
        return s.str();
    };
    const auto result = ZrTesting::RunCommand(
        {Python(), Peer(), "write", path, std::to_string(seed), std::to_string(count), text(xmin), text(xmax),
         text(ymin), text(ymax), text(zmin), text(zmax), classes, text(offset[0]), text(offset[1]), text(offset[2])});
    ASSERT_EQ(result.status, 0) << result.output;
}

// class -> sorted plot points, as numpy reads the band.
using PlotPoints = std::map<int, std::vector<std::pair<double, double>>>;

// Sorted by coordinates rounded to micrometres, so that the two sides' last bits do not
// change the order.
void SortPoints(PlotPoints& points) {
    // At this scale 1.0000001 and 1.0000002 both become 1000000 and count as equal in x, so y
    // decides their order. Comparing the raw doubles could swap such neighbours between the two
    // sides.
    auto key = [](const std::pair<double, double>& p) {
        return std::pair{std::llround(p.first * 1e6), std::llround(p.second * 1e6)};
    };
    for (auto& [code, list] : points)
        std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

// Returns what the plot should hold for one segment: the files, the segment's ends, the band's
// width, the depth window as two fractions and the view number go to the script as text. The
// optional transform names the source and target EPSG codes, as in "3912:3794".
PlotPoints ExpectedPoints(const std::vector<std::string>& files, const SectionSegment& s, double width, double start,
                          double end, int view, const std::string& transform = "") {
    // The files travel as one argument, joined with commas.
    std::string list;
    for (const auto& f : files)
        list += (list.empty() ? "" : ",") + f;
    auto text = [](double v) {
        std::ostringstream out;
        out.precision(17);
        out << v;
        return out.str();
    };
    std::vector<std::string> command{
        Python(),    Peer(),      "project",   list,        text(s.a.x), text(s.a.y), text(s.a.z),
        text(s.b.x), text(s.b.y), text(s.b.z), text(width), text(start), text(end),   std::to_string(view)};
    if (!transform.empty())
        command.push_back(transform);
    // A failed run is reported but does not stop here; the map is then likely empty and the
    // comparison fails as well.
    const auto result = ZrTesting::RunCommand(command);
    EXPECT_EQ(result.status, 0) << result.output;
    PlotPoints points;
    std::istringstream lines(result.output);
    int code;
    double x, y;
    // Each output line is a class code and two coordinates. Reading ends at the end of the text or
    // at the first word that is not a number.
    while (lines >> code >> x >> y)
        points[code].emplace_back(x, y);
    SortPoints(points);
    return points;
}

// Collects the points from the plot's series, hidden classes included, since visibility is not
// looked at. A class without points gets no entry, because the map is touched only inside the
// inner loop; the reference map has the same form.
PlotPoints PlottedPoints(const CrossSectionControllerImpl& controller) {
    PlotPoints points;
    for (const auto& [code, series] : controller.seriesByClass)
        for (const auto& p : series->Points)
            points[code].emplace_back(p.x, p.y);
    SortPoints(points);
    return points;
}

// Both maps have to be sorted by SortPoints first, as points are compared by position in the list.
// The counts are asserted before the loop, so a missing point is reported once and not as a long
// run of shifted differences.
void ExpectSamePoints(const PlotPoints& actual, const PlotPoints& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [code, list] : expected) {
        const auto found = actual.find(code);
        ASSERT_NE(found, actual.end()) << "class " << code;
        ASSERT_EQ(found->second.size(), list.size()) << "class " << code;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_NEAR(found->second[i].first, list[i].first, tolerance) << "class " << code << " point " << i;
            EXPECT_NEAR(found->second[i].second, list[i].second, tolerance) << "class " << code << " point " << i;
        }
    }
}

std::size_t CountPoints(const PlotPoints& points) {
    std::size_t n = 0;
    for (const auto& [code, list] : points)
        n += list.size();
    return n;
}

// Sends the command the way a clicked button would tell its parent. SendMessageW returns after the
// handlers have run, so a test can check the result on its next line.
LRESULT Command(HWND target, int id) { return SendMessageW(target, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// ---------------------------------------------------------------- fixture

class CrossSectionXvfb : public StatisticsTesting::XvfbSuite {
protected:
    // Makes the window, the renderer and the layers, but no controller. Tests first add their
    // paths and footprints, which the controller then finds on construction.
    void SetUp() override {
        XvfbSuite::SetUp();
        LogCapture::Clear();
        m_window = Core::MakeObject<CrossSectionUIImpl>(m_language);
        m_window->CreateAndInitialize(m_infrastructure, m_device, m_context);
        m_renderer = Core::MakeObject<CrossSectionRendererImpl>(m_device);
        m_paths = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1002);
        m_paths->SetName("Paths");
        m_footprints = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1003);
        m_footprints->SetName("Footprints");
        // The controller learns from this text attribute which LAS file a footprint stands for;
        // AddFootprint fills it.
        m_footprints->AddHeaderObject("Path", ZR::Api::Spatial::AttributeTypes::DataType::String);
        m_drawing = Core::MakeObject<ZR::Spatial::Drawing::impl::ShapeDrawingImpl>();
    }
    // The controller goes first, since it was given the window and the renderer. The native window
    // is then destroyed while its C++ object still exists, and the object is released last.
    void TearDown() override {
        m_controller.Reset();
        m_renderer.Reset();
        // A test may have closed the window or dropped it already, so both the object and its
        // handle are checked.
        if (m_window && m_window->GetHandle() != nullptr)
            DestroyWindow(m_window->GetHandle());
        m_window.Reset();
        XvfbSuite::TearDown();
    }

    // Without paths the controller gets an empty layer pointer, the case in which it should hide
    // the shape view.
    void MakeController(bool withPaths = true) {
        m_controller = Core::MakeObject<CrossSectionControllerImpl>(
            m_window, m_renderer, withPaths ? m_paths : CrossSectionControllerImpl::LayerPtr(), m_footprints,
            m_drawing);
    }
    // A path shape of the given parts.
    ShapeObject* AddPath(const std::vector<std::vector<Point3>>& parts) {
        // Each inner vector becomes one part of the same shape, so part and segment indices in a
        // test follow the order of the literal.
        std::vector<ShapePart> list;
        for (const auto& points : parts)
            list.emplace_back(points);
        return m_paths->AddShapeObject(list, {});
    }
    // A footprint over the box naming the file, selected unless told.
    ShapeObject* AddFootprint(const std::string& path, double xmin, double ymin, double xmax, double ymax,
                              bool selected = true) {
        // The ring is closed: its fifth point repeats the first.
        const std::vector<Point3> ring{
            {xmin, ymin, 0}, {xmax, ymin, 0}, {xmax, ymax, 0}, {xmin, ymax, 0}, {xmin, ymin, 0}};
        ShapeObject* shape = m_footprints->AddShapeObject(std::vector<ShapePart>{ShapePart(ring)}, {});
        shape->SetAttributeValue(shape->GetAttributeValue("Path").Header.GetRaw(), Data::Variant::FromString(path),
                                 false);
        // The points are compared with files by area, so the box is brought up to date before the
        // footprint is used.
        shape->UpdateBoundingBox();
        // Selection decides whether a footprint's file takes part in the section. The second
        // argument false keeps the footprints selected before, which tests with several files
        // need.
        if (selected)
            m_footprints->SelectShapeObject(shape, false);
        return shape;
    }
    // Goes the same way as a selected point in the shape view: SelectShape stores the place and
    // refreshes the plot.
    void Show(CrossSectionControllerImpl::ShapePtr shape, int part = 0, int segment = 0) {
        m_controller->SelectShape(shape, part, segment);
    }
    // Segment n runs from point n to point n + 1. A part of six points has the segments 0 to 4,
    // and index 5 would read past the end.
    SectionSegment SegmentOf(ShapeObject* shape, int part, int segment) {
        const auto& points = shape->Parts[static_cast<std::size_t>(part)].Points;
        return {points[static_cast<std::size_t>(segment)], points[static_cast<std::size_t>(segment) + 1]};
    }

    std::string m_language = "en";
    ZrTesting::LogCapture m_log;
    ZrTesting::TempFolder m_folder;
    Core::Ptr<CrossSectionUIImpl> m_window;
    Core::Ptr<CrossSectionRendererImpl> m_renderer;
    CrossSectionControllerImpl::LayerPtr m_paths;
    CrossSectionControllerImpl::LayerPtr m_footprints;
    Core::Ptr<ZR::Spatial::Drawing::impl::ShapeDrawingImpl> m_drawing;
    Core::Ptr<CrossSectionControllerImpl> m_controller;
};

// ---------------------------------------------------------------- the window

TEST_F(CrossSectionXvfb, TheWindowStartsOnThePlotPageWithThreeButtonsTheFirstPushed) {
    // The state right after creation, with no controller attached: the window layer alone has to
    // show the plot page and the pressed first button.
    HWND window = m_window->GetHandle();
    EXPECT_EQ(StatisticsTesting::WindowText(window), u"Cross section view");
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(Mapped(window));
    StatisticsTesting::Settle();
    // IsVisible takes the parents into account and needs the mapped window, while the features
    // page is checked by its own style.
    EXPECT_TRUE(m_window->drawingHost->IsVisible());
    EXPECT_FALSE(m_window->featuresHost->HasStyle(WS_VISIBLE));
    for (int command = 1; command <= 6; ++command)
        EXPECT_EQ(IsWindowVisible(m_window->GetButton(command)) != FALSE, command <= 3) << command;
    EXPECT_TRUE(m_window->IsButtonPushed(1));
    EXPECT_FALSE(m_window->IsButtonPushed(2));
    EXPECT_EQ(StatisticsTesting::WindowText(m_window->GetButton(2)), u"YZ - Parallel view");
    // The shape view is a child of the main panel, the features window of the features page.
    EXPECT_EQ(GetParent(m_window->GetShapeView().GetHandle()), m_window->mainPanel->GetHandle());
    EXPECT_EQ(GetParent(m_window->featuresWindow->GetHandle()), m_window->featuresHost->GetHandle());
    EXPECT_EQ(GetParent(m_window->imageView->GetHandle()), m_window->featuresHost->GetHandle());
    // The three view buttons sit side by side, 150 pixels each, hidden ones take no room.
    RECT first{}, third{};
    GetWindowRect(m_window->GetButton(1), &first);
    GetWindowRect(m_window->GetButton(3), &third);
    // At 96 DPI the third button starts two button widths after the first, 2 * 150 = 300. A gap,
    // or a hidden button between them, would make this larger.
    EXPECT_EQ(first.right - first.left, 150);
    EXPECT_EQ(third.left - first.left, 300);
}

TEST_F(CrossSectionXvfb, TheFeaturesCommandSwitchesOnceAndAViewButtonShowsThePlotAgain) {
    // The list records which of the caller's functions ran and in what state they found the
    // window, so the order of the handlers is tested along with the calls.
    std::vector<std::string> calls;
    m_window->AddButtonEvents([&] { calls.push_back("first"); },
                              [&] {
                                  // The window's own reactions ran before.
                                  calls.push_back(std::string("second ") +
                                                  (m_window->drawingHost->HasStyle(WS_VISIBLE) ? "plot" : "features") +
                                                  (m_window->IsButtonPushed(2) ? " pushed" : " released"));
                              },
                              [&] { calls.push_back("third"); });
    HWND window = m_window->GetHandle();
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(Mapped(window));
    StatisticsTesting::Settle();
    // Counts WM_SIZE on the content panel. ShowPage enlarges the panel by a pixel and shrinks it
    // again, so a real page switch gives two and a skipped one gives none.
    int resizes = 0;
    m_window->contentPanel->AddMessageHandler(WM_SIZE, [&](HWND, WPARAM, LPARAM, LRESULT&) {
        ++resizes;
        return false;
    });
    HWND bar = m_window->buttonBar->GetHandle();
    Command(bar, CrossSectionUIImpl::FeaturesCommand);
    EXPECT_TRUE(m_window->featuresHost->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(m_window->drawingHost->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(m_window->IsButtonPushed(6));
    EXPECT_FALSE(m_window->IsButtonPushed(1));
    const int afterFirst = resizes;
    EXPECT_EQ(afterFirst, 2);
    Command(bar, CrossSectionUIImpl::FeaturesCommand);
    EXPECT_EQ(resizes, afterFirst) << "the second switch does nothing";
    // The features command switches the page and pushes its button, but no function of the caller
    // is attached to it.
    EXPECT_TRUE(calls.empty());

    // Button 2 clicked as the user does.
    RECT button{};
    GetClientRect(m_window->GetButton(2), &button);
    // This click goes through the X server and arrives later as a message, unlike Command above,
    // so the test pumps until the function was called.
    Click(m_window->GetButton(2), button.right / 2, button.bottom / 2);
    ASSERT_TRUE(StatisticsTesting::PumpAlertably([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"second plot pushed"});
    EXPECT_TRUE(m_window->drawingHost->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(m_window->featuresHost->HasStyle(WS_VISIBLE));
    for (int command : {1, 3, 6})
        EXPECT_FALSE(m_window->IsButtonPushed(command)) << command;
    // PushOnly moves the focus to the drawing area, so that button 2 does not lose its pushed look
    // with the next change of focus.
    EXPECT_EQ(GetFocus(), m_window->drawingHost->GetHandle());
}

TEST_F(CrossSectionXvfb, TheClassListGroupsTheClassesAndItsCheckBoxesFollowTheSelection) {
    // The rows come from the controller, not from the window, so the controller is needed even
    // though no path exists.
    MakeController();
    HWND window = m_window->GetHandle();
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(Mapped(window));
    StatisticsTesting::Settle();
    HWND list = m_window->classList->GetHandle();
    const auto& classes = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(classes.size()));
    for (auto [id, header] : std::vector<std::pair<int, std::u16string>>{
             {0, u"Standard (ASPRS)"}, {1, u"Reserved (ASPRS)"}, {2, u"User defined"}}) {
        char16_t text[64] = {};
        LVGROUP group{};
        group.cbSize = sizeof group;
        group.mask = LVGF_HEADER | LVGF_STATE;
        group.stateMask = LVGS_COLLAPSIBLE;
        // The list writes the header into this buffer, so mask, buffer and length have to be set
        // before the message is sent.
        group.pszHeader = reinterpret_cast<LPWSTR>(text);
        group.cchHeader = 64;
        // The message returns the group's id on success and -1 on failure, so comparing with id
        // checks the call itself.
        ASSERT_EQ(SendMessageW(list, LVM_GETGROUPINFO, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&group)), id);
        EXPECT_EQ(std::u16string(text), header);
        EXPECT_NE(group.state & LVGS_COLLAPSIBLE, 0u) << id;
    }
    // The standard rows start selected and checked; the others neither.
    std::vector<int> standard;
    for (std::size_t row = 0; row < classes.size(); ++row)
        if (classes[row].kind == 0)
            standard.push_back(static_cast<int>(row));
    // Kind 0 marks the standard classes. Their row numbers are collected in list order, which is
    // the order GetSelectedItems is expected to give.
    EXPECT_EQ(m_window->classList->GetSelectedItems(), standard);
    EXPECT_TRUE(m_window->classList->GetItemChecked(standard.front()));
    EXPECT_FALSE(m_window->classList->GetItemChecked(static_cast<int>(classes.size()) - 1));

    // A click on the second row selects only it, and its box follows.
    RECT row{};
    // LVM_GETITEMRECT reads from the left field which rectangle is wanted, so it is set before the
    // call and overwritten by it.
    row.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
    Click(list, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
    ASSERT_TRUE(StatisticsTesting::PumpAlertably(
        [&] { return m_window->classList->GetSelectedItems() == std::vector<int>{1}; }));
    // LVS_EX_AUTOCHECKSELECT ties the box to the selection: row 1 gets its tick and row 0 loses
    // it, without a click on either box.
    EXPECT_TRUE(m_window->classList->GetItemChecked(1));
    EXPECT_FALSE(m_window->classList->GetItemChecked(0));
    // The queued visibility update shows that class alone.
    ASSERT_TRUE(StatisticsTesting::PumpAlertably([&] { return !m_controller->classUpdatePending; }));
    // The series are updated by a queued task and not during the click. Once the flag is cleared,
    // the class of row 1 must be the one visible series.
    for (const auto& entry : classes)
        EXPECT_EQ(m_controller->seriesByClass.at(entry.code)->Visible, entry.code == classes[1].code) << entry.code;
}

// The count column ("#") is as wide as its widest count in the list's own font, at 96 and at
// 144 DPI: the band's thousands of points show whole (a fixed column cut "100" to "10(").
TEST_F(CrossSectionXvfb, TheCountColumnShowsEveryCountWholeAtEachDpi) {
    const std::string las = m_folder / "counts.las";
    // Three classes share 6000 points, and the band has to hold at least 1000 of one class, so
    // that a four-digit count is tested. The assertion on widestText guards this.
    WriteSectionLas(las, 5, 6000, -10, 110, -10, 10, 0, 20, "2,5,6");
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    AddFootprint(las, -10, -10, 110, 10);
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE("dpi " + std::to_string(dpi));
        // The window is rebuilt for each DPI. The controller goes first, because it refers to the
        // old window.
        m_controller.Reset();
        if (m_window && m_window->GetHandle() != nullptr)
            DestroyWindow(m_window->GetHandle());
        // The DPI has to be set before the window is created, as its controls and columns take
        // their sizes while they are made.
        ZRUser_SetSystemDpi(dpi);
        const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        m_window = Core::MakeObject<CrossSectionUIImpl>(m_language);
        m_window->CreateAndInitialize(m_infrastructure, m_device, m_context);
        // The thread's awareness is changed just for the creation and put back at once, so it does
        // not leak into other tests.
        SetThreadDpiAwarenessContext(previous);
        MakeController();
        ShowWindow(m_window->GetHandle(), SW_SHOW);
        ASSERT_TRUE(Mapped(m_window->GetHandle()));
        Show(CrossSectionControllerImpl::ShapePtr(path));
        // A timer id of 0 means that no refresh is pending, so the counts in the list are final
        // before they are measured.
        ASSERT_TRUE(StatisticsTesting::PumpAlertably([&] { return m_controller->updateTimerId == 0; }));
        StatisticsTesting::Settle();

        HWND list = m_window->classList->GetHandle();
        HDC dc = GetDC(list);
        // The text is measured in the list's own font; a device context starts with another font
        // and would give other widths. The old font is selected back before the context is
        // released.
        const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
        int widest = 0;
        std::string widestText;
        const auto rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row) {
            char16_t text[64] = {};
            LVITEMW item{};
            item.iSubItem = 2;
            item.pszText = reinterpret_cast<LPWSTR>(text);
            item.cchTextMax = 64;
            const auto length = static_cast<int>(
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
            SIZE size{};
            GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), length, &size);
            // Keeps the widest text together with its width, so a failure names the count that
            // would be cut.
            if (size.cx > widest) {
                widest = size.cx;
                widestText = Outside::ToUtf8(text);
            }
        }
        SelectObject(dc, font);
        ReleaseDC(list, dc);
        ASSERT_GE(widestText.size(), 4u) << "the band has a class of a thousand points or more";
        // The text is drawn between a padding of 6 pixels on each side.
        const auto column = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0));
        EXPECT_GE(column - 12, widest) << widestText;
        // The least width is scaled like in FitCountColumn: at 144 DPI it is one and a half times
        // the constant.
        EXPECT_GE(column, CrossSectionUIImpl::CountColumnWidth * static_cast<int>(dpi) / 96);
    }
    ZRUser_SetSystemDpi(0);
}

TEST_F(CrossSectionXvfb, TheWindowsTextsInBothLanguages) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"CrossSectionView", "Cross section view", "Prečni prerez"},
        {"XZPerpendicularView", "XZ - Perpendicular view", "XZ - Naris"},
        {"XZParallelView", "YZ - Parallel view", "YZ - Stranski ris"},
        {"XYTopDownView", "XY - Top down view", "XY - Tloris"},
        {"UseDirect2D", "Use Direct2D", "Uporabi Direct2D"},
        {"UseDirect3D11", "Use Direct3D 11", "Uporabi Direct3D 11"},
        {"ShowFeatures", "Show features", "Prikaži značilke"},
        {"Features", "Features", "Značilke"},
        {"Class", "Class", "Razred"},
        {"Standard", "Standard (ASPRS)", "Standard (ASPRS)"},
        {"Reserved", "Reserved (ASPRS)", "Rezervirani razredi (ASPRS)"},
        {"UserDefined", "User defined", "Uporabniški razredi"}};
    // Texts are filled in by the constructor, so this object answers without ever creating a
    // window.
    CrossSectionUIImpl slovenian("sl");
    for (const auto& [key, english, slovene] : cases) {
        EXPECT_EQ(m_window->texts.Translate(key), english) << key;
        EXPECT_EQ(slovenian.texts.Translate(key), slovene) << key;
    }
    // Comparing the sizes catches a text added to the window's table but not to this list.
    EXPECT_EQ(m_window->texts.Entries().size(), cases.size());
}

// ---------------------------------------------------------------- the controller

TEST_F(CrossSectionXvfb, ConstructionMakesTheLayersSeriesAndOneQueuedVisibilityUpdate) {
    // Looks at the controller directly after construction, before any message has been pumped, and
    // then once more after the queued update.
    AddPath({{{0, 0, 10}, {100, 0, 12}}});
    MakeController();
    // Filling the class list selects many rows, yet one flag stands for all the visibility work
    // that they ask for.
    EXPECT_TRUE(m_controller->classUpdatePending);
    const auto& classes = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
    ASSERT_EQ(m_controller->classSeries.size(), classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // The series are in the order of the classification table and are named code, dash, name.
        // seriesByClass has to point at the same objects, since other code reaches them by class
        // code.
        EXPECT_EQ(m_controller->classSeries[i]->Name, std::to_string(classes[i].code) + " - " + classes[i].name);
        EXPECT_EQ(m_controller->classSeries[i]->Visible, classes[i].kind == 0) << i;
        EXPECT_EQ(m_controller->seriesByClass.at(classes[i].code).GetRaw(), m_controller->classSeries[i].GetRaw());
    }
    EXPECT_EQ(m_renderer->plot->GetSeries().size(), classes.size());
    ASSERT_TRUE(StatisticsTesting::PumpAlertably([&] { return !m_controller->classUpdatePending; }));
    // The queued update reads the list's selection, where the standard rows are selected, so it
    // must leave the visibility as it was built.
    for (std::size_t i = 0; i < classes.size(); ++i)
        EXPECT_EQ(m_controller->classSeries[i]->Visible, classes[i].kind == 0) << i;

    ASSERT_TRUE(m_controller->areaLayer);
    ASSERT_TRUE(m_controller->viewportLayer);
    EXPECT_EQ(std::string(m_controller->areaLayer->Information().Name), "Crosssection area");
    EXPECT_EQ(std::string(m_controller->viewportLayer->Information().Name), "Crosssection viewport");
    using ZR::Structures::_STYLE;
    const _STYLE& area = *m_controller->areaLayer->GetStyleRecord();
    // The fill colour is given in bytes and kept as fractions: 0xBF / 255 is about 0.749. The
    // alpha 0.25 lets the map show through the band.
    EXPECT_NEAR(area.Symbols[_STYLE::Fill].Color.r, 0xBF / 255.0, 1e-6);
    EXPECT_NEAR(area.Symbols[_STYLE::Fill].Color.g, 0x0F / 255.0, 1e-6);
    EXPECT_FLOAT_EQ(area.Symbols[_STYLE::Fill].Color.a, 0.25f);
    EXPECT_FALSE(area.Symbols[_STYLE::Point].Show);
    EXPECT_TRUE(area.Symbols[_STYLE::Outline].Show);
    const _STYLE& viewport = *m_controller->viewportLayer->GetStyleRecord();
    EXPECT_FLOAT_EQ(viewport.Symbols[_STYLE::Outline].Size, 6.0f);
    EXPECT_TRUE(viewport.Symbols[_STYLE::LineDirection].Flag);
    EXPECT_FALSE(viewport.Symbols[_STYLE::Fill].Show);
    // The area is drawn from the section and is not meant to be edited, which the modification
    // lock expresses.
    EXPECT_TRUE(m_controller->areaLayer->GetLayerFlags()->ModificationLock);
    const auto info = LogCapture::Messages(Platform::Logger::LevelInfo, std::string("Crosssection"));
    EXPECT_EQ(info, (std::vector<std::string>{"Crosssection layer visualization created!",
                                              "Crosssection Viewport layer visualization created!"}));
    // No shape yet: the generators made nothing.
    EXPECT_EQ(m_controller->areaLayer->GetShapeObjectCount(), 0);
}

TEST_F(CrossSectionXvfb, WithoutAPathLayerTheShapeViewHidesAndNoLayersAreMade) {
    // With an empty layer pointer there is nothing to choose from, so the shape view is hidden and
    // neither the linked layers nor the handler are made.
    MakeController(false);
    EXPECT_FALSE(m_window->GetShapeView()->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(m_controller->areaLayer);
    EXPECT_FALSE(m_controller->shapeViewHandler);
}

TEST_F(CrossSectionXvfb, TheControllersTextsAndAxisTitles) {
    const std::vector<std::tuple<Section::CrossSectionText, std::string, std::string>> cases{
        {Section::CrossSectionText::Refresh, "Refresh", "Osveži"},
        {Section::CrossSectionText::InsertNewPointAtStart, "Insert new point at start", "Vsavi novo točko na začetek"},
        {Section::CrossSectionText::ApplyHeightLowPointsNotFound, "Apply height (low point) - Points not found!",
         "Nastavi višino (najnižja točka) - Ne najdem točk!"},
        {Section::CrossSectionText::InsertPointHere, "Insert new point here", "Vstavi novo točko na tem mestu"},
        {Section::CrossSectionText::YZXAxisName, "Y coordinate (parallel with line view)",
         "Koordinata Y (vzporedno na pogled premice)"},
        {Section::CrossSectionText::Reclassify, "Reclassify...", "Spremeni razred..."},
        {Section::CrossSectionText::SelectAllSeries, "sεlεctαllsεr1εs", "sεlεctαllsεr1εs"},
        {Section::CrossSectionText::DeselectAllSeries, "dεsεlεctαllsεr1εs", "dεsεlεctαllsεr1εs"}};
    const ZrTesting::TempFolder folder;
    auto path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    MakeController();
    // The total guards against texts that the table below does not sample.
    EXPECT_EQ(m_controller->texts.Entries().size(), 18u);
    auto slovenianWindow = Core::MakeObject<CrossSectionUIImpl>("sl");
    slovenianWindow->CreateAndInitialize(m_infrastructure, m_device, m_context);
    // The Slovenian controller takes its language from its window, so it needs a whole window of
    // its own and not just a text table. It gets no path layer, as only its texts are read.
    auto slovenian = Core::MakeObject<CrossSectionControllerImpl>(
        slovenianWindow, Core::MakeObject<CrossSectionRendererImpl>(m_device), CrossSectionControllerImpl::LayerPtr(),
        m_footprints, m_drawing);
    for (const auto& [id, english, slovene] : cases) {
        EXPECT_EQ(m_controller->Text(id), english) << Section::CrossSectionTextKey(id);
        EXPECT_EQ(slovenian->Text(id), slovene) << Section::CrossSectionTextKey(id);
    }
    const std::vector<std::pair<std::string, std::string>> titles{
        {"X coordinate (perpendicular to line view)", "Z coordinate (height)"},
        {"Y coordinate (parallel with line view)", "Z coordinate (height)"},
        {"X coordinate", "Y coordinate"}};
    for (int view = 0; view < 3; ++view) {
        // The titles are written when the plot is refreshed, so the view is set first and Show
        // then applies it.
        m_controller->view = view;
        Show(CrossSectionControllerImpl::ShapePtr(path));
        EXPECT_EQ(m_renderer->plot->XTitle->GetText(), Outside::ToUtf16(titles[static_cast<std::size_t>(view)].first))
            << view;
        EXPECT_EQ(m_renderer->plot->YTitle->GetText(), Outside::ToUtf16(titles[static_cast<std::size_t>(view)].second))
            << view;
    }
    // Released before its window is destroyed, in the same order as in TearDown.
    slovenian.Reset();
    DestroyWindow(slovenianWindow->GetHandle());
}

TEST_F(CrossSectionXvfb, EachViewsPlotPointsEqualNumpysSegmentFrame) {
    // The central check of the projection: for two segments, two depth windows and three views,
    // twelve cases in all, the plotted points must equal those the script computes from the same
    // file.
    const std::string las = m_folder / "band.las";
    WriteSectionLas(las, 7, 4000, -10, 110, -40, 60, 0, 30, "1,2,3,4,5,6");
    // Two parts; the second's middle segment is oblique and rises.
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}, {{5, -20, 3}, {20, 5, 8}, {90, 45, 15}, {100, 50, 20}}});
    // The footprint covers the file's whole range, so it cannot be the reason for a missing point.
    AddFootprint(las, -10, -40, 110, 60);
    MakeController();
    StatisticsTesting::PumpAlertably([&] { return !m_controller->classUpdatePending; });
    // Every class visible, so that the fit covers all.
    for (auto& series : m_controller->classSeries)
        series->Visible = true;
    m_controller->sectionWidth = 18.0;
    // Segment (0, 0) lies along the x axis, where mistakes in the rotation may cancel out. Segment
    // (1, 1) runs from (20, 5, 8) to (90, 45, 15), so all three components matter.
    for (const auto& [part, segment] : {std::pair{0, 0}, std::pair{1, 1}}) {
        const SectionSegment s = SegmentOf(path, part, segment);
        // The depth window is a pair of fractions of the segment: 0.25 to 0.6 of the first one,
        // about 100 m long, keeps the points between some 25 m and 60 m.
        for (const auto& [start, end] : {std::pair{0.0, 1.0}, std::pair{0.25, 0.6}}) {
            m_controller->depthStart = start;
            m_controller->depthEnd = end;
            for (int view = 0; view < 3; ++view) {
                SCOPED_TRACE("part " + std::to_string(part) + " view " + std::to_string(view) + " depth " +
                             std::to_string(start));
                m_controller->view = view;
                Show(CrossSectionControllerImpl::ShapePtr(path), part, segment);
                const PlotPoints expected = ExpectedPoints({las}, s, 18.0, start, end, view);
                // Two empty results would also be equal, so the reference has to hold a fair
                // number of points.
                EXPECT_GT(CountPoints(expected), 20u);
                ExpectSamePoints(PlottedPoints(*m_controller), expected, 1e-6);
                // The collected points are the same points, in the segment frame.
                if (view == 0) {
                    // Counted in one view is enough, as the view changes how points are plotted
                    // and not which points belong to the slab.
                    EXPECT_EQ(m_controller->CollectSectionPoints(s).size(), CountPoints(expected));
                }
            }
        }
    }
}

TEST_F(CrossSectionXvfb, APartOfOnePointOpensNoFile) {
    // The file is text with a .las name, so any attempt to read it would log an error. An empty
    // log is therefore the proof that it was not opened.
    const std::string broken = m_folder / "broken.las";
    std::ofstream(broken) << "not a LAS file";
    // A single point starts no segment, so there is no band to read points for.
    ShapeObject* path = AddPath({{{0, 0, 10}}});
    AddFootprint(broken, -10, -10, 10, 10);
    MakeController();
    Show(CrossSectionControllerImpl::ShapePtr(path));
    EXPECT_TRUE(LogCapture::Messages(Platform::Logger::LevelError, std::string("LasFile exception")).empty());
    EXPECT_EQ(CountPoints(PlottedPoints(*m_controller)), 0u);
    // A box whose minimum exceeds its maximum is the empty one: nothing was cached.
    EXPECT_GT(m_controller->cachedBox.min.x, m_controller->cachedBox.max.x);
}

TEST_F(CrossSectionXvfb, ABrokenFileIsLoggedSkippedAndReadAgainNextTime) {
    const std::string broken = m_folder / "broken.las";
    std::ofstream(broken) << "not a LAS file";
    const std::string good = m_folder / "good.las";
    WriteSectionLas(good, 3, 500, 0, 100, -10, 10, 0, 20, "2");
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    // The broken file is added before the good one, so the test shows that the loop goes on after
    // the error.
    AddFootprint(broken, -10, -10, 110, 10);
    AddFootprint(good, -10, -10, 110, 10);
    MakeController();
    m_controller->sectionWidth = 10;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    const auto errors = LogCapture::Messages(Platform::Logger::LevelError, std::string("LasFile exception: "));
    // One entry for one refresh: the file is tried once and not for each class or view.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_GT(errors[0].size(), std::string("LasFile exception: ").size());
    const auto lines = LogCapture::Lines();
    // The log entry has to name the method that reads the files, so a reader of the log finds the
    // place.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.Function == "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::UpdateDataOnShape";
    }));
    // The good file after the broken one is still read.
    ExpectSamePoints(PlottedPoints(*m_controller), ExpectedPoints({good}, SegmentOf(path, 0, 0), 10, 0, 1, 0), 1e-6);
    // The cache is not complete: the next refresh reads again.
    EXPECT_GT(m_controller->cachedBox.min.x, m_controller->cachedBox.max.x);
    // A second error means that the broken file was tried again. Had the first, incomplete reading
    // filled the cache, this refresh would have been served from it and the count would stay at 1.
    m_controller->UpdateData(true);
    EXPECT_EQ(LogCapture::Messages(Platform::Logger::LevelError, std::string("LasFile exception: ")).size(), 2u);
}

TEST_F(CrossSectionXvfb, FootprintPathsMustNameRegularLasFiles) {
    // Five footprints name a folder, a pipe, a file with another extension, an upper-case name and
    // a link. Three must be refused and two read.
    const std::string good = m_folder / "cloud.las";
    WriteSectionLas(good, 5, 300, 0, 100, -10, 10, 0, 20, "2");
    const std::string upper = m_folder / "COPY.LAS";
    fs::copy_file(good, upper);
    // The link points at COPY.LAS, which is itself a copy of the good file, so both accepted paths
    // give the same points.
    const std::string link = m_folder / "link.las";
    fs::create_symlink(upper, link);
    const std::string folder = m_folder / "folder.las";
    fs::create_directory(folder);
    const std::string fifo = m_folder / "pipe.las";
    // Opening a pipe for reading waits for a writer, and none ever comes. The kind of file has to
    // be checked before the open, or the test would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = m_folder / "cloud.txt";
    fs::copy_file(good, text);
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    // All five footprints lie over the path, so a file's absence from the plot comes from its name
    // or kind and not from its place.
    for (const std::string& p : {folder, fifo, text, upper, link})
        AddFootprint(p, -10, -10, 110, 10);
    MakeController();
    m_controller->sectionWidth = 10;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // The upper-case name and the link each give the file's points; the others are refused.
    const PlotPoints once = ExpectedPoints({good}, SegmentOf(path, 0, 0), 10, 0, 1, 0);
    EXPECT_EQ(CountPoints(PlottedPoints(*m_controller)), 2 * CountPoints(once));
    // One error for each refused path: the folder, the pipe and the text file.
    EXPECT_EQ(LogCapture::Messages(Platform::Logger::LevelError, std::string("LasFile exception: ")).size(), 3u);
}

TEST_F(CrossSectionXvfb, ZoomOutRereadsZoomInKeepsTheCache) {
    const std::string las = m_folder / "cloud.las";
    // The cloud reaches 60 m to both sides of the path, so a wider band does find points that a
    // narrower one did not.
    WriteSectionLas(las, 11, 2000, -50, 150, -60, 60, 0, 20, "2,5");
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    AddFootprint(las, -50, -60, 150, 60);
    MakeController();
    m_renderer->Resize(800, 500);
    m_controller->zoom = 1.0;
    m_controller->UpdateProjection();
    // The width follows from the plot's width in pixels and the zoom: doubling the zoom halves the
    // band, and zoom 0.5 doubles it.
    const double wide = m_controller->sectionWidth;
    ASSERT_GT(wide, 0.0);
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // The delay tells how the last refresh was served: 1000 ms after reading files, 50 ms when the
    // cache sufficed.
    EXPECT_EQ(m_controller->updateDelayMs, 1000);
    const auto first = m_controller->cachedBox;
    const auto waitForUpdate = [&] {
        return StatisticsTesting::PumpAlertably([&] { return m_controller->updateTimerId == 0; });
    };
    ASSERT_TRUE(waitForUpdate());
    // Zoom in: a narrower band inside the cached box; the cache serves it.
    m_controller->zoom = 2.0;
    m_controller->UpdateProjection();
    // UpdateProjection does not refresh at once; it starts a timer and the wait below lets it
    // fire.
    EXPECT_NE(m_controller->updateTimerId, 0);
    ASSERT_TRUE(waitForUpdate());
    EXPECT_DOUBLE_EQ(m_controller->sectionWidth, wide / 2);
    EXPECT_EQ(m_controller->updateDelayMs, 50);
    // The box is that of the first, wider reading. A cached refresh must not shrink it, or a later
    // zoom out to the first width would need the file again.
    EXPECT_EQ(m_controller->cachedBox.min.y, first.min.y);
    // The file is gone, yet the cached points still show.
    fs::rename(las, las + ".away");
    m_controller->UpdateData(true);
    ExpectSamePoints(PlottedPoints(*m_controller),
                     ExpectedPoints({las + ".away"}, SegmentOf(path, 0, 0), wide / 2, 0, 1, 0), 1e-6);
    // The name is restored before the zoom out, which has to read the file again.
    fs::rename(las + ".away", las);
    // Zoom out past the first band: read again.
    m_controller->zoom = 0.5;
    m_controller->UpdateProjection();
    ASSERT_TRUE(waitForUpdate());
    EXPECT_EQ(m_controller->updateDelayMs, 1000);
    // The band is now wide * 2, so its lower edge lies further out than that of the first reading.
    EXPECT_LT(m_controller->cachedBox.min.y, first.min.y);
    ExpectSamePoints(PlottedPoints(*m_controller), ExpectedPoints({las}, SegmentOf(path, 0, 0), wide * 2, 0, 1, 0),
                     1e-6);
    // A burst of requests makes one timer.
    m_controller->UpdateProjection();
    const int timer = m_controller->updateTimerId;
    m_controller->UpdateProjection();
    // A second request while a timer is pending keeps that timer, so many quick zoom steps end in
    // one refresh.
    EXPECT_EQ(m_controller->updateTimerId, timer);
    ASSERT_TRUE(waitForUpdate());
}

TEST_F(CrossSectionXvfb, SelectingAnotherFootprintRereadsAndUnselectedOnesAddNothing) {
    const std::string a = m_folder / "a.las", b = m_folder / "b.las";
    // The two files cover the same area but hold different classes, 2 and 5, so it is plain from
    // which file a point came.
    WriteSectionLas(a, 1, 800, 0, 100, -10, 10, 0, 20, "2");
    WriteSectionLas(b, 2, 800, 0, 100, -10, 10, 0, 20, "5");
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    AddFootprint(a, -10, -10, 110, 10);
    ShapeObject* second = AddFootprint(b, -10, -10, 110, 10, false);
    MakeController();
    m_controller->sectionWidth = 12;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    const SectionSegment s = SegmentOf(path, 0, 0);
    ExpectSamePoints(PlottedPoints(*m_controller), ExpectedPoints({a}, s, 12, 0, 1, 0), 1e-6);
    // Selected now: the same band reads both files.
    m_footprints->SelectShapeObject(second, false);
    m_controller->UpdateData(true);
    // The band has not changed, so the box alone would allow the cache. The slow delay shows that
    // the changed set of selected footprints forced a new reading.
    EXPECT_EQ(m_controller->updateDelayMs, 1000);
    ExpectSamePoints(PlottedPoints(*m_controller), ExpectedPoints({a, b}, s, 12, 0, 1, 0), 1e-6);
}

TEST_F(CrossSectionXvfb, FilesInAnotherSystemGivePointsEqualToCs2cs) {
    // Two files in the old Slovenian grid under a layer in the new one.
    const std::string a = m_folder / "a.las", b = m_folder / "b.las";
    // The header offset keeps the stored integers small for such large coordinates, and it also
    // tests that the reader adds the offset back.
    WriteSectionLas(a, 21, 1500, 500000, 500060, 99970, 100030, 280, 320, "2,3", {500000, 100000, 0});
    WriteSectionLas(b, 22, 1500, 500060, 500120, 99970, 100030, 280, 320, "5", {500000, 100000, 0});
    const auto old = ZR::Spatial::Projection::RequireCrsFromEpsg(3912);
    // The system of each file comes from a .prj file with the same base name beside it, here
    // holding the WKT of EPSG 3912.
    for (const std::string& las : {a, b})
        std::ofstream(fs::path(las).replace_extension(".prj")) << old->GetWkt();
    const auto layerCrs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    // The path layer's system, EPSG 3794, is the target: points are transformed into it before
    // they are compared with the band.
    m_paths->SetSourceCrs(layerCrs.GetRaw());
    // The path in the new grid, about 370 m west and 490 m north of the old coordinates.
    ShapeObject* path = AddPath({{{499640, 100486, 300}, {499740, 100480, 305}}});
    // Footprints are given in the layer's grid, not in the files' own, because they are compared
    // with the path.
    AddFootprint(a, 499500, 100300, 499900, 100700);
    AddFootprint(b, 499500, 100300, 499900, 100700);
    MakeController();
    m_controller->sectionWidth = 30;
    for (int view = 0; view < 3; ++view) {
        m_controller->view = view;
        Show(CrossSectionControllerImpl::ShapePtr(path));
        const PlotPoints expected = ExpectedPoints({a, b}, SegmentOf(path, 0, 0), 30, 0, 1, view, "3912:3794");
        EXPECT_GT(CountPoints(expected), 100u);
        // The tolerance is one millimetre and not the micrometre used elsewhere, as two separate
        // implementations of the transformation are compared.
        ExpectSamePoints(PlottedPoints(*m_controller), expected, 1e-3);
    }
}

TEST_F(CrossSectionXvfb, NegativeCoordinatesKeepThePointsOnTheBandsEdge) {
    // Points on a grid of 0.5 m below zero; the band's edges fall on grid lines.
    const std::string las = m_folder / "negative.las";
    std::string points = "[";
    // The grid has 41 x 41 = 1681 points from -20 to 0 on both axes. Rounding towards zero instead
    // of downwards would shift cells and edges here, which files with positive coordinates would
    // not show.
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j)
            points += "{'x': " + std::to_string(-20.0 + 0.5 * i) + ", 'y': " + std::to_string(-20.0 + 0.5 * j) +
                      ", 'z': 1.0, 'classification': 2},";
    points += "]";
    // Written through the plain writer with a scale of 0.01, so that the steps of 0.5 m are stored
    // exactly as integers and a point on an edge really lies on it.
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
                               "w.write_las(sys.argv[2], " +
                               points + ", version=(1, 4), point_format=6, scale=(0.01, 0.01, 0.01))\n";
    ASSERT_EQ(ZrTesting::RunCommand({Python(), "-c", script, ZrTesting::CaseFolder("Las").string(), las}).status, 0);
    ShapeObject* path = AddPath({{{-15, -10, 0}, {-5, -10, 0}}});
    AddFootprint(las, -20, -20, 0, 0);
    MakeController();
    m_controller->sectionWidth = 4; // y from -12 to -8: five rows
    m_controller->view = Section::YZParallelView;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // 21 columns (x from -15 to -5) by 9 rows (every 0.5 m of the 4 m band), edges included.
    EXPECT_EQ(CountPoints(PlottedPoints(*m_controller)), 21u * 9u);
}

TEST_F(CrossSectionXvfb, GuideLinesPerViewAndDepthWindow) {
    const std::string las = m_folder / "cloud.las";
    WriteSectionLas(las, 4, 1000, 0, 100, -10, 10, 0, 20, "2,5");
    // The segment's plan length is 100 and it rises by 2, so its length in space is the square
    // root of 10004, about 100.02. The guides in the YZ view end at that length and not at 100.
    ShapeObject* path = AddPath({{{0, 0, 10}, {60, 80, 12}}});
    AddFootprint(las, -10, -10, 110, 90);
    MakeController();
    m_controller->sectionWidth = 20;
    const double length = std::sqrt(60.0 * 60 + 80 * 80 + 4);
    auto& plot = *m_renderer->plot;
    m_controller->view = Section::YZParallelView;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // With the whole depth shown the YZ view has five guides. Index 1 stands at the segment's end
    // and index 4 is the segment itself, from height 10 to height 12.
    ASSERT_EQ(plot.GetMarkers().size(), 5u);
    EXPECT_DOUBLE_EQ(plot.GetMarkers()[1].first.x, length);
    EXPECT_EQ(plot.GetMarkers()[4].first, (Geometry::Point2<double>{0, 10}));
    EXPECT_EQ(plot.GetMarkers()[4].second, (Geometry::Point2<double>{length, 12}));
    // The window in which a guide looks for the highest and lowest points is a fiftieth of the
    // visible width.
    const double s = (plot.GetBounds().max.x - plot.GetBounds().min.x) / 50.0;
    EXPECT_DOUBLE_EQ(plot.GetMarkers()[2].first.y, plot.GetMaxYInWindow(0.0, s));
    EXPECT_DOUBLE_EQ(plot.GetMarkers()[3].second.y, plot.GetMinYInWindow(length, s));
    // Guide 4 solid, 2 and 3 dashed.
    EXPECT_EQ(plot.MarkerStyles.at(2).GetRaw(), plot.MarkerStyles.at(3).GetRaw());
    EXPECT_NE(plot.MarkerStyles.at(2).GetRaw(), plot.MarkerStyles.at(4).GetRaw());
    m_controller->depthEnd = 0.5;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // A depth window that ends at 0.5 leaves three guides, and the segment moves to index 2. Code
    // that addresses guides by index has to expect this.
    ASSERT_EQ(plot.GetMarkers().size(), 3u);
    EXPECT_EQ(plot.GetMarkers()[2].second, (Geometry::Point2<double>{length, 12})) << "the segment, drawn dashed";
    m_controller->view = Section::XZPerpendicularView;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    ASSERT_EQ(plot.GetMarkers().size(), 1u);
    // The XZ view looks along the segment, so its one guide stands at x = 0, on the segment
    // itself.
    EXPECT_EQ(plot.GetMarkers()[0].first.x, 0.0);
    m_controller->view = Section::XYTopDownView;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    ASSERT_EQ(plot.GetMarkers().size(), 1u);
    // The XY view is relative to the segment's start: the end (60, 80) appears unrotated.
    EXPECT_EQ(plot.GetMarkers()[0].second, (Geometry::Point2<double>{60, 80}));
}

TEST_F(CrossSectionXvfb, TheAreaAndViewportShapesFollowTheSegmentAndTheView) {
    // Segment 1 goes from (100, 0, 12) to (100, 100, 14), straight north, which makes the expected
    // corners easy to work out.
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}, {100, 100, 14}}});
    AddPath({{{500, 500, 0}, {600, 500, 0}}});
    MakeController();
    m_controller->sectionWidth = 20;
    m_controller->depthStart = 0.1;
    m_controller->depthEnd = 0.9;
    m_controller->view = Section::YZParallelView;
    Show(CrossSectionControllerImpl::ShapePtr(path), 0, 1);
    // BuildSectionArea gives a closed ring of five points. Half of the width 20 goes to each side,
    // so x is 90 and 110. The fractions 0.1 and 0.9 give y = 10 and 90.
    const auto band = m_controller->BuildSectionArea(SegmentOf(path, 0, 1), false);
    ASSERT_EQ(band.size(), 5u);
    // Left start, left end, right end, right start, left start: the segment runs north, left is west.
    EXPECT_EQ(band[0], (Point3{90, 10, 12.2}));
    // The height follows the segment: 12 + 0.9 * 2 = 13.8 at the end and 12 + 0.1 * 2 = 12.2 at
    // the start.
    EXPECT_EQ(band[2], (Point3{110, 90, 13.8}));
    ASSERT_EQ(m_controller->areaLayer->GetShapeObjectCount(), 1) << "only the current shape has a band";
    EXPECT_EQ(m_controller->areaLayer->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points, band);
    // The viewport layer marks the side of the band from which the view looks: in the YZ view the
    // left edge, points 0 to 1, and in the XZ view the start edge, points 3 to 4.
    ASSERT_EQ(m_controller->viewportLayer->GetShapeObjectCount(), 1);
    EXPECT_EQ(m_controller->viewportLayer->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points,
              (std::vector<Point3>{band[0], band[1]}));
    m_controller->view = Section::XZPerpendicularView;
    // A changed view alone does not rebuild the shapes; this call runs the generators again
    // without touching the plot's points.
    m_controller->RefreshLinkedShapes();
    ASSERT_EQ(m_controller->viewportLayer->GetShapeObjectCount(), 1);
    EXPECT_EQ(m_controller->viewportLayer->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points,
              (std::vector<Point3>{band[3], band[4]}));
    m_controller->view = Section::XYTopDownView;
    m_controller->RefreshLinkedShapes();
    // Seen from above there is no side to look from, so the viewport layer is empty while the band
    // stays.
    EXPECT_EQ(m_controller->viewportLayer->GetShapeObjectCount(), 0);
    EXPECT_EQ(m_controller->areaLayer->GetShapeObjectCount(), 1);
    // Both are support layers of the drawing until the window closes.
    EXPECT_EQ(m_paths->GetLayerLinks().size(), 2u);
    // Closing the window makes the controller let go: the links on the path layer, the window
    // pointer and the series are all gone, although the controller object still exists.
    SendMessageW(m_window->GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(m_paths->GetLayerLinks().empty());
    EXPECT_FALSE(m_controller->window);
    EXPECT_TRUE(m_controller->classSeries.empty());
    m_window.Reset();
}

TEST_F(CrossSectionXvfb, SetSourceTakesAnotherLayerAndOnlyItsShapes) {
    // The second layer has a shape of its own, so the test can pair each shape with the right and
    // the wrong layer.
    auto other = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1002);
    std::vector<ShapePart> parts{ShapePart(std::vector<Point3>{{0, 0, 0}, {10, 0, 0}})};
    ShapeObject* foreign = other->AddShapeObject(parts, {});
    ShapeObject* own = AddPath({{{0, 0, 0}, {50, 0, 0}}});
    MakeController();
    // The layer is accepted but the shape is not, since it does not belong to that layer.
    m_controller->SetSource(m_paths, CrossSectionControllerImpl::ShapePtr(foreign), 0, 0);
    EXPECT_FALSE(m_controller->pathShape) << "a shape of another layer is not taken";
    m_controller->SetSource(m_paths, CrossSectionControllerImpl::ShapePtr(own), 0, 0);
    EXPECT_EQ(m_controller->pathShape.GetRaw(), own);
    m_controller->SetSource(other, CrossSectionControllerImpl::ShapePtr(foreign), 0, 0);
    EXPECT_EQ(m_controller->pathLayer.GetRaw(), other.GetRaw());
    // On a change of layer the two support layers move along: the old layer loses its links and
    // the new one has two.
    EXPECT_TRUE(m_paths->GetLayerLinks().empty());
    EXPECT_EQ(other->GetLayerLinks().size(), 2u);
    EXPECT_EQ(m_controller->pathShape.GetRaw(), foreign);
    EXPECT_EQ(m_controller->areaLayer->GetShapeObjectCount(), 1);
    // Empty pointers detach the controller from any path, which also has to remove the links.
    m_controller->SetSource({}, {}, 0, 0);
    EXPECT_FALSE(m_controller->pathLayer);
    EXPECT_TRUE(other->GetLayerLinks().empty());
}

// ---------------------------------------------------------------- the user's commands

TEST_F(CrossSectionXvfb, TheWheelZoomsAndMovesTheSlabWithinTheirRanges) {
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    MakeController();
    m_renderer->Resize(800, 500);
    Show(CrossSectionControllerImpl::ShapePtr(path));
    auto& c = *m_controller;
    // The width of the plot area in pixels is the basis for the band: at zoom 1 the band is a
    // twentieth of it.
    const double width = m_renderer->plot->GetPlotArea().max.x - m_renderer->plot->GetPlotArea().min.x;
    // One notch of the wheel is 120. A step of 60 is no full notch, so the zoom stays at 1, yet
    // the band's width is computed.
    c.OnMouseWheel(60, 0);
    EXPECT_EQ(c.zoom, 1.0) << "under one notch nothing but the projection";
    EXPECT_DOUBLE_EQ(c.sectionWidth, width / 20.0);
    c.OnMouseWheel(240, 0);
    // Two notches up multiply the zoom by 1.2 each, 1.2 * 1.2 = 1.44. Five notches down multiply
    // it by 0.8 each, so it ends near 0.47.
    EXPECT_DOUBLE_EQ(c.zoom, 1.44);
    c.OnMouseWheel(-600, 0);
    EXPECT_DOUBLE_EQ(c.zoom, 1.44 * std::pow(0.8, 5));
    EXPECT_GT(c.sectionWidth, 0.0);
    // These are 273 notches in one message. Without a lower limit the zoom would run towards zero
    // and the width, which is divided by it, towards infinity.
    c.OnMouseWheel(-32760, 0);
    EXPECT_EQ(c.zoom, CrossSectionControllerImpl::MinZoom) << "the band stays finite";
    EXPECT_TRUE(std::isfinite(c.sectionWidth));
    c.zoom = 1.0;
    // Shift moves the end of the depth window by 0.01 a notch: 10 notches take 0.5 to 0.4. The end
    // is held between 0.0001 and 1, so the window cannot become empty while it starts at 0.
    c.OnMouseWheel(120 * 50, MK_SHIFT);
    EXPECT_EQ(c.depthEnd, 1.0);
    c.OnMouseWheel(-120 * 200, MK_SHIFT);
    EXPECT_EQ(c.depthEnd, 0.0001);
    c.depthEnd = 0.5;
    c.OnMouseWheel(-120 * 10, MK_SHIFT);
    EXPECT_DOUBLE_EQ(c.depthEnd, 0.4);
    // Ctrl moves the slab: past 1.0 nothing changes, below 0 the start goes to 0.
    c.depthStart = 0.2;
    c.depthEnd = 0.6;
    // Ctrl moves both ends by 0.005 a notch: 20 notches add 0.1 and give 0.3 to 0.7.
    c.OnMouseWheel(120 * 20, MK_CONTROL);
    EXPECT_DOUBLE_EQ(c.depthStart, 0.3);
    EXPECT_DOUBLE_EQ(c.depthEnd, 0.7);
    // Eighty notches would add 0.4 and push the end to 1.1, so the whole step is refused and not
    // cut short.
    c.OnMouseWheel(120 * 80, MK_CONTROL);
    EXPECT_DOUBLE_EQ(c.depthStart, 0.3);
    EXPECT_DOUBLE_EQ(c.depthEnd, 0.7);
    // Downwards the rule differs: the start would be -0.1 and is set to 0, while the end stays at
    // 0.7, so the slab becomes thicker.
    c.OnMouseWheel(-120 * 80, MK_CONTROL);
    EXPECT_EQ(c.depthStart, 0.0);
    EXPECT_DOUBLE_EQ(c.depthEnd, 0.7);
    c.OnMouseWheel(120, MK_CONTROL | MK_SHIFT);
    EXPECT_EQ(c.depthStart, 0.0) << "other keys do nothing";
    // A burst of steps gives one pending refresh.
    const int timer = c.updateTimerId;
    // The earlier steps have already started the timer, and a further one keeps the same id.
    EXPECT_NE(timer, 0);
    c.OnMouseWheel(120, 0);
    EXPECT_EQ(c.updateTimerId, timer);
    ASSERT_TRUE(StatisticsTesting::PumpAlertably([&] { return c.updateTimerId == 0; }));
}

TEST_F(CrossSectionXvfb, TheSelectionBoxsHandlesClicksAndDrags) {
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    MakeController();
    m_renderer->Resize(800, 500);
    Show(CrossSectionControllerImpl::ShapePtr(path));
    auto& c = *m_controller;
    auto& plot = *m_renderer->plot;
    // Fixed bounds make the screen places of the box independent of the fit, which would otherwise
    // depend on the path.
    plot.SetBounds({{0, 0}, {100, 100}});
    // The boxes are kept by view number in data coordinates; 0 is the XZ view. ShowSelectionBox
    // hands the current view's box to the plot.
    c.selectionBoxes[0] = {{20, 20}, {60, 80}};
    c.ShowSelectionBox();
    // Data y grows upwards and screen y downwards, so the top left corner on the screen comes from
    // the smallest x and the largest y.
    const auto a = plot.DataToScreen({20, 80}), b = plot.DataToScreen({60, 20}); // top left, bottom right
    const float mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    // The handle codes: 1 left, 2 top, 3 right, 4 bottom, 5 top left, 6 top right, 7 bottom left,
    // 8 bottom right, 9 inside and 0 outside. A point 4 pixels off an edge still hits it, one 20
    // pixels away does not.
    const std::vector<std::tuple<float, float, int>> cases{
        {a.x, b.y, 7},    {b.x, b.y, 8}, {b.x, a.y, 6}, {a.x, a.y, 5}, {a.x + 3, b.y - 3, 7}, {mx, b.y + 4, 4},
        {b.x - 4, my, 3}, {mx, a.y, 2},  {a.x, my, 1},  {mx, my, 9},   {b.x + 20, my, 0}};
    for (const auto& [x, y, code] : cases)
        EXPECT_EQ(c.HitTestSelectionBox({x, y}), code) << x << ", " << y;

    // A click inside keeps the box; one outside without movement removes it.
    auto pixel = [](float v) { return static_cast<std::int32_t>(v); };
    c.OnMouseDown(pixel(mx), pixel(my), 1);
    // A press inside the box starts no new box, so no start position is stored.
    EXPECT_FALSE(c.downPosition);
    c.OnMouseUp(pixel(mx), pixel(my), 1);
    EXPECT_TRUE(c.selectionBoxes.count(0));
    c.OnMouseDown(pixel(b.x + 30), pixel(my), 1);
    // Press and release at the same place outside the box count as a click, which removes the box
    // from the map and from the plot.
    c.OnMouseUp(pixel(b.x + 30), pixel(my), 1);
    EXPECT_FALSE(c.selectionBoxes.count(0));
    EXPECT_FALSE(plot.Selection);
    // A one-pixel drag draws a tiny box.
    c.OnMouseDown(pixel(mx), pixel(my), 1);
    // One pixel of movement with the button held is enough to turn the click into a new box. Its
    // width is then well under one data unit.
    c.OnMouseMove(pixel(mx) + 1, pixel(my) + 1, MK_LBUTTON);
    c.OnMouseUp(pixel(mx) + 1, pixel(my) + 1, 1);
    ASSERT_TRUE(c.selectionBoxes.count(0));
    const auto tiny = c.selectionBoxes.at(0);
    EXPECT_GT(tiny.max.x, tiny.min.x);
    EXPECT_LT(tiny.max.x - tiny.min.x, 1.0);
    // Each view keeps its own box.
    c.view = Section::YZParallelView;
    c.ShowSelectionBox();
    // The YZ view has no box yet, so the plot shows none. Going back to the XZ view brings the
    // stored box back.
    EXPECT_FALSE(plot.Selection);
    c.view = Section::XZPerpendicularView;
    c.ShowSelectionBox();
    ASSERT_TRUE(plot.Selection);
    // Dragging the right edge moves only it.
    c.selectionBoxes[0] = {{20, 20}, {60, 80}};
    c.ShowSelectionBox();
    // The pointer first moves over the edge with no button held, as it would with a real mouse,
    // and the press then takes hold of handle 3.
    c.OnMouseMove(pixel(b.x), pixel(my), 0);
    c.OnMouseDown(pixel(b.x), pixel(my), 1);
    EXPECT_EQ(c.dragHandle.handle, 3);
    c.OnMouseMove(pixel(b.x) + 40, pixel(my), MK_LBUTTON);
    c.OnMouseUp(pixel(b.x) + 40, pixel(my), 1);
    const auto dragged = c.selectionBoxes.at(0);
    // Positions pass through whole pixels, so the edges that were not dragged are compared with
    // half a unit of tolerance.
    EXPECT_NEAR(dragged.min.x, 20, 0.5);
    // The plot area is at most 800 pixels wide for 100 units, at most 8 pixels a unit, so 40
    // pixels move the edge by at least 5 units.
    EXPECT_GT(dragged.max.x, 65);
    EXPECT_NEAR(dragged.min.y, 20, 0.5);
    EXPECT_NEAR(dragged.max.y, 80, 0.5);
}

// The pointer over the box's corners, edges and inside, moved by XTest: the window's cursor on the
// X server is the font cursor of each handle, as a window of the test's own with that cursor shows it.
TEST_F(CrossSectionXvfb, ThePointerShowsEachHandlesCursorOnTheServer) {
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(m_display, &eventBase, &errorBase));
    // A cursor as the server shows it. Size, hot spot and pixels are all compared, because shapes
    // of the same size may differ in the hot spot alone.
    struct Image {
        int width = 0, height = 0, xhot = 0, yhot = 0;
        std::vector<unsigned long> pixels;
        bool operator==(const Image&) const = default;
    };
    // Asks the server for the cursor now on the screen, whichever window set it. A failed request
    // gives an empty image, which equals no real one.
    auto current = [&] {
        Image image;
        if (XFixesCursorImage* cursor = XFixesGetCursorImage(m_display)) {
            image = {cursor->width, cursor->height, cursor->xhot, cursor->yhot,
                     std::vector<unsigned long>(cursor->pixels, cursor->pixels + cursor->width * cursor->height)};
            XFree(cursor);
        }
        return image;
    };
    // The reference: each font cursor on a small window of our own in the screen's corner.
    const int screenWidth = DisplayWidth(m_display, DefaultScreen(m_display));
    const int screenHeight = DisplayHeight(m_display, DefaultScreen(m_display));
    XSetWindowAttributes attributes{};
    // The window manager is bypassed, so the small window appears exactly where the test puts it.
    attributes.override_redirect = True;
    const ::Window probe =
        XCreateWindow(m_display, DefaultRootWindow(m_display), screenWidth - 40, screenHeight - 40, 30, 30, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(m_display, probe);
    XSync(m_display, False);
    std::map<unsigned, Image> reference;
    for (unsigned shape : {XC_crosshair, XC_sb_h_double_arrow, XC_sb_v_double_arrow, XC_bottom_right_corner,
                           XC_bottom_left_corner, XC_fleur, XC_left_ptr}) {
        const Cursor cursor = XCreateFontCursor(m_display, shape);
        XDefineCursor(m_display, probe, cursor);
        // The probe is 30 pixels wide and starts 40 from the right edge, so 25 from the edge is
        // inside it. The pointer has to be over the window for its cursor to show.
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), screenWidth - 25, screenHeight - 25, CurrentTime);
        // The sync waits until the server has handled the definition and the move; without it the
        // image could still be the previous cursor.
        XSync(m_display, False);
        reference[shape] = current();
        XFreeCursor(m_display, cursor);
    }
    XDestroyWindow(m_display, probe);
    XSync(m_display, False);
    // If two fonts' cursors looked alike, the checks below could not tell a wrong handle from a
    // right one.
    EXPECT_NE(reference[XC_bottom_right_corner], reference[XC_bottom_left_corner]);
    EXPECT_NE(reference[XC_sb_h_double_arrow], reference[XC_sb_v_double_arrow]);

    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    MakeController();
    HWND window = m_window->GetHandle();
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(Mapped(window));
    // The window gets the focus and settles first, so that late size or focus changes do not move
    // the box after its corners were calculated.
    Focus(window);
    StatisticsTesting::Settle();
    Show(CrossSectionControllerImpl::ShapePtr(path));
    StatisticsTesting::Settle();
    auto& plot = *m_renderer->plot;
    const auto area = plot.GetPlotArea();
    ASSERT_GT(area.max.x - area.min.x, 100.0f);
    ASSERT_GT(area.max.y - area.min.y, 100.0f);
    // A box over the middle half of the plot area.
    const auto low =
        plot.ScreenToData(area.min.x + (area.max.x - area.min.x) / 4, area.max.y - (area.max.y - area.min.y) / 4);
    const auto high =
        plot.ScreenToData(area.max.x - (area.max.x - area.min.x) / 4, area.min.y + (area.max.y - area.min.y) / 4);
    m_controller->selectionBoxes[m_controller->view] = {{low.x, low.y}, {high.x, high.y}};
    m_controller->ShowSelectionBox();
    const auto a = plot.DataToScreen({low.x, high.y}), b = plot.DataToScreen({high.x, low.y}); // top left, bottom right
    // Handles are tested at whole pixels, so the corners are rounded to the nearest one and not
    // cut.
    const int left = static_cast<int>(std::lround(a.x)), top = static_cast<int>(std::lround(a.y));
    const int right = static_cast<int>(std::lround(b.x)), bottom = static_cast<int>(std::lround(b.y));
    const int mx = (left + right) / 2, my = (top + bottom) / 2;
    HWND host = m_window->drawingHost->GetHandle();
    RECT client{};
    GetClientRect(host, &client);
    // The outside case lies 25 pixels to the right of the box and has to be within the drawing
    // area still.
    ASSERT_LT(right + 30, client.right);
    ASSERT_LT(bottom, client.bottom);
    struct Case {
        int x, y;
        LPCWSTR cursor;
        unsigned shape;
    };
    // Opposite corners share a cursor: bottom left and top right take one diagonal, the other two
    // the second. The last point lies outside the plot area, where the plain arrow returns.
    const std::vector<Case> cases{
        {left, bottom, IDC_SIZENESW, XC_bottom_left_corner},
        {right, bottom, IDC_SIZENWSE, XC_bottom_right_corner},
        {right, top, IDC_SIZENESW, XC_bottom_left_corner},
        {left, top, IDC_SIZENWSE, XC_bottom_right_corner},
        {mx, bottom, IDC_SIZENS, XC_sb_v_double_arrow},
        {right, my, IDC_SIZEWE, XC_sb_h_double_arrow},
        {mx, top, IDC_SIZENS, XC_sb_v_double_arrow},
        {left, my, IDC_SIZEWE, XC_sb_h_double_arrow},
        {mx, my, IDC_SIZEALL, XC_fleur},
        {right + 25, my, IDC_CROSS, XC_crosshair},
        {static_cast<int>(area.max.x) + 5, static_cast<int>(area.min.y) - 3, IDC_ARROW, XC_left_ptr}};
    for (const Case& c : cases) {
        const POINT point = StatisticsTesting::OnScreen(host, c.x, c.y);
        // The motion goes through the server like a real one, so the message arrives later and
        // both results are waited for.
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), point.x, point.y, CurrentTime);
        XFlush(m_display);
        const HCURSOR wanted = LoadCursorW(nullptr, c.cursor);
        // The cursor the program believes it has set is checked first, then what the server shows,
        // so a failure tells on which side the fault lies.
        EXPECT_TRUE(StatisticsTesting::PumpAlertably([&] { return GetCursor() == wanted; }))
            << c.x << ", " << c.y << ": " << reinterpret_cast<std::uintptr_t>(GetCursor());
        EXPECT_TRUE(StatisticsTesting::PumpAlertably([&] { return current() == reference[c.shape]; }))
            << c.x << ", " << c.y << ": the server's cursor is not font shape " << c.shape;
    }
}

TEST_F(CrossSectionXvfb, PathCommandsMoveInsertAndSetHeights) {
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}, {100, 100, 14}}});
    MakeController();
    m_renderer->Resize(800, 500);
    auto& c = *m_controller;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // Positive distances move to the right of the direction (east to west: south).
    c.MoveSegmentSideways(2.0);
    // The segment from (0, 0) to (100, 0) moves by 2 to y = -2. Its two end points move, heights
    // are kept, and the third point, which belongs to the next segment, stays.
    EXPECT_EQ(path->Parts[0].Points[0], (Point3{0, -2, 10}));
    EXPECT_EQ(path->Parts[0].Points[1], (Point3{100, -2, 12}));
    EXPECT_EQ(path->Parts[0].Points[2], (Point3{100, 100, 14}));
    // The band follows the moved path.
    EXPECT_EQ(c.areaLayer->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points,
              c.BuildSectionArea(SegmentOf(path, 0, 0), false));
    // Moved back by the same distance, so the following steps start from the original points.
    c.MoveSegmentSideways(-2.0);
    c.InsertPointAlongSegment(25.0);
    ASSERT_EQ(path->Parts[0].Points.size(), 4u);
    const double length = std::sqrt(100.0 * 100 + 4);
    // The distance 25 is measured along the inclined segment of about 100.02 m, so x becomes about
    // 24.995 and the height about 10.4999. The new point lies on the old line.
    EXPECT_NEAR(path->Parts[0].Points[1].x, 25 * 100 / length, 1e-9);
    EXPECT_NEAR(path->Parts[0].Points[1].z, 10 + 25 * 2 / length, 1e-9);
    // The YZ commands; the XZ ones do nothing there.
    c.view = Section::YZParallelView;
    // Inserting along the segment belongs to the XZ view. In the YZ view the call returns without
    // a change, so the count stays 4.
    c.InsertPointAlongSegment(10.0);
    EXPECT_EQ(path->Parts[0].Points.size(), 4u);
    // The two heights go to the start and the end of the current segment; x and y are not touched.
    c.ApplyHeights({5.0, 6.0});
    EXPECT_EQ(path->Parts[0].Points[0].z, 5.0);
    EXPECT_EQ(path->Parts[0].Points[1].z, 6.0);
    c.MoveSegmentSideways(1.0);
    EXPECT_EQ(path->Parts[0].Points[0].y, 0.0) << "the sideways move is of the XZ view";
    // With no points the height searches find nothing, and the menu greys both.
    EXPECT_EQ(c.FindEndHeights(true), (std::pair{0.0, 0.0}));
    const auto area = m_renderer->plot->GetPlotArea();
    const auto menu = c.BuildContextMenu(static_cast<int>((area.min.x + area.max.x) / 2),
                                         static_cast<int>((area.min.y + area.max.y) / 2));
    ASSERT_TRUE(menu);
    std::vector<std::string> enabled;
    // GetCommands lists the items that can be chosen, so greyed ones such as the height commands
    // without points must be absent.
    for (const auto& [id, items] : menu->GetCommands())
        for (const auto& item : items)
            enabled.push_back(item.Text);
    std::sort(enabled.begin(), enabled.end());
    // The view's items and, under "Reclassify...", the standard classes.
    std::vector<std::string> items{"Insert new point here", "Refresh", "Reset view", "Set height for left point",
                                   "Set height for right point"};
    // The submenu offers the standard classes, kind 0, named code, dash, name like the series.
    for (const auto& entry : ZR::Spatial::Lidar::LasHelper::GetClassifications().entries)
        if (entry.kind == 0)
            items.push_back(std::to_string(entry.code) + " - " + entry.name);
    std::sort(items.begin(), items.end());
    EXPECT_EQ(enabled, items);
    // Outside the plot area there is no menu.
    EXPECT_FALSE(c.BuildContextMenu(static_cast<int>(area.max.x) + 20, static_cast<int>(area.min.y) + 5));
    // The XZ menu offers the inserts while the fractions lie inside the segment.
    c.view = Section::XZPerpendicularView;
    // With the start at 0.25 a new point would fall inside the segment, so the insert at the start
    // is offered. The end is still 1, where a point exists already, so that insert is missing.
    c.depthStart = 0.25;
    const auto xz = c.BuildContextMenu(static_cast<int>((area.min.x + area.max.x) / 2),
                                       static_cast<int>((area.min.y + area.max.y) / 2));
    std::vector<std::string> offered;
    int insertStart = 0;
    for (const auto& [id, items] : xz->GetCommands())
        for (const auto& item : items) {
            offered.push_back(item.Text);
            if (item.Text == "Insert new point at start")
                insertStart = id;
        }
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Insert new point at start"), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "Insert new point at end"), offered.end());
    ASSERT_NE(insertStart, 0);
    // Runs the menu's own command, so the link between the item and its action is tested too: the
    // path grows from four points to five.
    xz->InvokeCommand(insertStart);
    EXPECT_EQ(path->Parts[0].Points.size(), 5u);
}

TEST_F(CrossSectionXvfb, ReclassificationRewritesOnlyTheClassBitsOfTheSelectedVisiblePoints) {
    const std::string a = m_folder / "a.las", a0 = m_folder / "a0.las", b = m_folder / "b.las";
    // Makes 2000 points of classes 2 and 5 in the older point format 1, where the class shares its
    // byte with flags. Every tenth point is withheld, so there are flag bits that a careless write
    // would destroy.
    auto write = [](const std::string& path, double ymin, double ymax, int seed) {
        const std::string script =
            "import sys, numpy as np; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
            "r = np.random.default_rng(" +
            std::to_string(seed) +
            ")\n"
            "pts = [{'x': float(x), 'y': float(y), 'z': float(z), 'classification': int(c), 'withheld': i % 10 == 0}\n"
            "       for i, (x, y, z, c) in enumerate(zip(r.uniform(0, 100, 2000), r.uniform(" +
            std::to_string(ymin) + ", " + std::to_string(ymax) +
            ", 2000), r.uniform(0, 20, 2000), r.choice([2, 5], 2000)))]\n"
            "w.write_las(sys.argv[2], pts, version=(1, 2), point_format=1, scale=(0.01, 0.01, 0.01))\n";
        return ZrTesting::RunCommand({Python(), "-c", script, ZrTesting::CaseFolder("Las").string(), path}).status;
    };
    ASSERT_EQ(write(a, -10, 10, 1), 0);
    ASSERT_EQ(write(b, 40, 60, 2), 0);
    // The untouched copy is what all later comparisons of bytes and fields are made against.
    fs::copy_file(a, a0);
    ShapeObject* path = AddPath({{{0, 0, 10}, {100, 0, 12}}});
    AddFootprint(a, -10, -10, 110, 10);
    // The second footprint covers the path although its points lie 40 m or more away. The file is
    // therefore considered and has no point in the band.
    AddFootprint(b, -10, -10, 110, 60);
    MakeController();
    StatisticsTesting::PumpAlertably([&] { return !m_controller->classUpdatePending; });
    std::vector<Section::impl::LasObjectPtr> reported;
    // The callback is given the files that were rewritten; the list is kept for the check at the
    // end.
    m_controller->SetReclassifiedCallback([&](const auto& files) { reported = files; });
    m_controller->sectionWidth = 12;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // Class 5 hidden: its points never change.
    m_controller->seriesByClass.at(5)->Visible = false;
    // In the XZ view the box runs over the distance from the segment and the height: from -3 to 4
    // m sideways and from 2 to 15 m up.
    m_controller->selectionBoxes[Section::XZPerpendicularView] = {{-3, 2}, {4, 15}};
    std::size_t expected = 0, selected = 0;
    const SectionSegment s = SegmentOf(path, 0, 0);
    // The expected numbers are counted by hand from the slab: selected takes all points in the
    // box, expected only those of class 2, since class 5 is hidden.
    for (const auto& p : m_controller->CollectSectionPoints(s))
        if (p.x - s.a.x >= -3 && p.x - s.a.x <= 4 && p.z >= 2 && p.z <= 15) {
            ++selected;
            expected += p.classCode == 2 ? 1 : 0;
        }
    ASSERT_GT(expected, 20u);
    // Time and hash of the second file are taken before the change, to prove afterwards that it
    // was not written at all, not even with the same content.
    struct stat bBefore {};
    ASSERT_EQ(stat(b.c_str(), &bBefore), 0);
    const auto bBytes = ZrTesting::RunCommand({"sha256sum", b}).output;
    LogCapture::Clear();
    // Gives the selected visible points class 6. The log line has both counts, so a wrong filter
    // shows in its text.
    m_controller->ReclassifyLidar(6);
    const auto lines = LogCapture::Messages(Platform::Logger::LevelInfo, std::string("Reclassified "));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Reclassified " + std::to_string(expected) + " points out of " + std::to_string(selected) +
                            ", File: " + fs::canonical(a).string());
    // Only the class bytes (offset 15 of the 28-byte records after the 227-byte header) changed.
    const auto cmp = ZrTesting::RunShell("cmp -l '" + a0 + "' '" + a +
                                         "' | awk '{o=$1-1; if(o<227||(o-227)%28!=15)bad++} END{print NR, bad+0}'");
    // cmp counts bytes from 1, so awk subtracts 1. The first record's class byte is at 227 + 15 =
    // 242, and (242 - 227) % 28 gives 15. The output is the number of changed bytes and the number
    // of those at other places, which must be 0.
    EXPECT_EQ(cmp, std::to_string(expected) + " 0\n");
    // The flag bits stay, the class is 6.
    LAS::File before(a0), after(a);
    for (std::uint64_t i = 0; i < after.PointCount(); ++i) {
        EXPECT_EQ(after[i].GetClassificationFlags(), before[i].GetClassificationFlags()) << i;
        const int was = before[i].GetClassification(), now = after[i].GetClassification();
        // A point either keeps its class or goes from 2 to 6; no other change is allowed.
        EXPECT_TRUE(now == was || (was == 2 && now == 6)) << i;
    }
    // numpy reads the same: every field but the class as before, the class as our reader has it.
    auto numpyPoints = [](const std::string& file) {
        const auto result =
            ZrTesting::RunCommand({Python(), (ZrTesting::CaseFolder("Las") / "las_numpy.py").string(), file});
        EXPECT_EQ(result.status, 0) << file;
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            rows.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        }
        return rows;
    };
    const auto numpyBefore = numpyPoints(a0), numpyAfter = numpyPoints(a);
    ASSERT_EQ(numpyAfter.size(), after.PointCount());
    ASSERT_EQ(numpyBefore.size(), numpyAfter.size());
    std::size_t numpyChanged = 0;
    for (std::uint64_t i = 0; i < after.PointCount(); ++i) {
        // A row has 23 words; word 8 is the class and word 9 the flags.
        ASSERT_EQ(numpyAfter[i].size(), 23u) << i;
        EXPECT_EQ(numpyAfter[i][8], std::to_string(after[i].GetClassification())) << i;
        EXPECT_EQ(numpyAfter[i][9], std::to_string(after[i].GetClassificationFlags())) << i;
        auto rest = numpyAfter[i], was = numpyBefore[i];
        numpyChanged += rest[8] != was[8] ? 1 : 0;
        // The class is blanked in both rows after the difference was counted, so the rest can be
        // compared as a whole.
        rest[8] = was[8] = "";
        EXPECT_EQ(rest, was) << i;
    }
    EXPECT_EQ(numpyChanged, expected);
    // The file without selected points keeps its bytes and time.
    struct stat bAfter {};
    ASSERT_EQ(stat(b.c_str(), &bAfter), 0);
    EXPECT_EQ(bAfter.st_mtim.tv_nsec, bBefore.st_mtim.tv_nsec);
    EXPECT_EQ(ZrTesting::RunCommand({"sha256sum", b}).output, bBytes);
    // Only the first file was changed, so it alone is reported, by its canonical path.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0]->GetFilePath(), fs::canonical(a).string());
    // The view read the files again: class 6 shows now.
    EXPECT_EQ(m_controller->pointsByClass.count(6), 1u);
    // A file changed behind the view's back is not rewritten.
    m_controller->selectionBoxes.clear();
    m_controller->seriesByClass.at(5)->Visible = true;
    // One more byte at the end changes the file's size and time, as another program's write would.
    std::ofstream(a, std::ios::binary | std::ios::app) << "x";
    // Without a box and with both classes visible, points would be available to change. The one
    // error shows that the changed file was noticed and left alone.
    m_controller->ReclassifyLidar(9);
    EXPECT_EQ(LogCapture::Messages(Platform::Logger::LevelError, std::string("Reclassification of ")).size(), 1u);
}

TEST_F(CrossSectionXvfb, HeightsAtTheEndsAreFoundBelowZeroToo) {
    // Ground below sea level along the segment.
    const std::string las = m_folder / "low.las";
    // All heights lie between -12 and -10. A search that started from 0, or took 0 as a sign of
    // nothing found, would fail here.
    WriteSectionLas(las, 8, 3000, 0, 100, -5, 5, -12, -10, "2");
    ShapeObject* path = AddPath({{{0, 0, -11}, {100, 0, -11}}});
    AddFootprint(las, -10, -10, 110, 10);
    MakeController();
    m_renderer->Resize(800, 500);
    m_controller->sectionWidth = 8;
    m_controller->view = Section::YZParallelView;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // Each end's result is optional, so a missing height differs from the height 0. The argument
    // true asks for the high points and false for the low ones.
    const auto [left, right] = m_controller->SearchEndHeights(true);
    ASSERT_TRUE(left && right);
    EXPECT_LT(*left, -10.0 + 1e-9);
    const auto area = m_renderer->plot->GetPlotArea();
    const auto menu = m_controller->BuildContextMenu(static_cast<int>((area.min.x + area.max.x) / 2),
                                                     static_cast<int>((area.min.y + area.max.y) / 2));
    std::vector<std::string> offered;
    int apply = 0;
    for (const auto& [id, items] : menu->GetCommands())
        for (const auto& item : items) {
            offered.push_back(item.Text);
            // The id of the low point command is remembered, to invoke it below.
            if (item.Text == "Apply height (low point)")
                apply = id;
        }
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Apply height (high point)"), offered.end());
    ASSERT_NE(apply, 0);
    // The low heights are read before the command runs, because it changes the path and with it
    // the section that they are measured from.
    const auto low = m_controller->SearchEndHeights(false);
    menu->InvokeCommand(apply);
    // The menu must write exactly the heights the search gave, so the comparison has no tolerance.
    EXPECT_EQ(path->Parts[0].Points[0].z, *low.first);
    EXPECT_EQ(path->Parts[0].Points[1].z, *low.second);
}

// ---------------------------------------------------------------- the path analysis

TEST_F(CrossSectionXvfb, ThePathAnalysisOfAnInclinedPlane) {
    // z = 0.1 x distance along, a point every 0.25 m: every cell of the grid has one.
    const std::string las = m_folder / "plane.las";
    // The plane has 161 x 41 points: x from 0 to 40, y from -5 to 5 and a rise of 0.025 for each
    // step of 0.25 m.
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
        "pts = [{'x': 0.25 * i, 'y': -5 + 0.25 * j, 'z': 100 + 0.025 * i, 'classification': 2}\n"
        "       for i in range(161) for j in range(41)]\n"
        "w.write_las(sys.argv[2], pts, version=(1, 4), point_format=6, scale=(0.001, 0.001, 0.001))\n";
    ASSERT_EQ(ZrTesting::RunCommand({Python(), "-c", script, ZrTesting::CaseFolder("Las").string(), las}).status, 0);
    ShapeObject* path = AddPath({{{0, 0, 100}, {40, 0, 104}}});
    AddFootprint(las, -1, -6, 41, 6);
    MakeController();
    // The queued visibility update has to be over first, since the analysis depends on which
    // classes are visible.
    StatisticsTesting::PumpAlertably([&] { return !m_controller->classUpdatePending; });
    m_controller->sectionWidth = 10;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    auto& features = *m_window->featuresWindow;
    for (const char* name : {"Width", "Slope", "Height Difference", "Lofs Errors"})
        EXPECT_GE(features.GetRowOf(name), 0) << name;
    const auto& settings = features.GetHistogramSettings();
    // The numbers of bins belong to fixed ranges; the slope has 46 for 0 to 45 degrees.
    EXPECT_EQ(settings.at("Width").bins, 21);
    EXPECT_EQ(settings.at("Slope").bins, 46);
    EXPECT_EQ(settings.at("Height Difference").bins, 61);
    EXPECT_EQ(settings.at("Lofs Errors").bins, 21);
    EXPECT_EQ(settings.at("Slope").maximum, 45.0);
    // Away from the grid's ends the plane's slope, and its steps of half a metre.
    const auto statistics = features.GetStatistics();
    const double samples = statistics.at("Slope").at("Samples");
    EXPECT_GT(samples, 20.0);
    // A rise of 0.1 a metre is an angle of arctan(0.1), about 5.71 degrees.
    EXPECT_NEAR(statistics.at("Slope").at("Median"), 5.71, 0.01);
    EXPECT_GT(statistics.at("Height Difference").at("Samples"), 20.0);
    // Neighbouring rows of the grid are 0.5 m apart, and 0.5 * 0.1 gives a step of 0.05. The
    // median is used so that the uneven rows at the grid's ends do not matter.
    EXPECT_NEAR(statistics.at("Height Difference").at("Median"), 0.05, 1e-6);
    EXPECT_NEAR(statistics.at("Width").at("Median"), 10.0, 1.0);
    auto& images = *m_window->imageView;
    EXPECT_EQ(images.names, (std::vector<std::string>{"Heights", "LoFS Constants", "LoFS Normals", "LoFS Errors (RMSD)",
                                                      "Error mean mask", "Error median mask", "Width mask",
                                                      "Width distance transform"}));
    // The shown image and the selected rows survive a refresh.
    images.SetCurrentIndex(3);
    // An image and a row are chosen before the refresh, which fills both controls again and has to
    // restore the choice.
    features.GetListView()->SelectItem(features.GetRowOf("Slope"), false);
    m_controller->UpdateData(true);
    EXPECT_EQ(images.GetCurrentIndex(), 3);
    EXPECT_EQ(features.GetSelectedAttributeNames(), std::vector<std::string>{"Slope"});
    // A slab whose points are all hidden keeps the last results.
    m_controller->seriesByClass.at(2)->Visible = false;
    // With class 2 hidden the analysis has no points, so it stops before it replaces anything: the
    // sample count and the eight images stay.
    m_controller->UpdateData(true);
    EXPECT_EQ(features.GetStatistics().at("Slope").at("Samples"), samples);
    EXPECT_EQ(images.names.size(), 8u);
}

// A smooth strip along the path with noise beside it: the rows' width, slope and step statistics equal
// those of a numpy transcription of the row profiles over the same kernels' grids.
TEST_F(CrossSectionXvfb, ThePathAnalysisOfNoiseBesideASmoothStripEqualsNumpy) {
    const std::string las = m_folder / "strip.las";
    // The surface is smooth for y within 2 m of the path and has up to 2 m of noise beyond, so the
    // analysis should find a strip of about 4 m in a band of 10 m.
    const std::string script =
        "import sys, numpy as np; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
        "r = np.random.default_rng(7)\n"
        "pts = []\n"
        "for i in range(161):\n"
        "    for j in range(41):\n"
        "        x, y = 0.25 * i, -5 + 0.25 * j\n"
        "        z = 100 + 0.05 * x + (0 if abs(y) <= 2 else r.uniform(0, 2))\n"
        "        pts.append({'x': x, 'y': y, 'z': float(z), 'classification': 2})\n"
        "w.write_las(sys.argv[2], pts, version=(1, 4), point_format=6, scale=(0.001, 0.001, 0.001))\n";
    ASSERT_EQ(ZrTesting::RunCommand({Python(), "-c", script, ZrTesting::CaseFolder("Las").string(), las}).status, 0);
    ShapeObject* path = AddPath({{{0, 0, 100}, {40, 0, 102}}});
    AddFootprint(las, -1, -6, 41, 6);
    MakeController();
    StatisticsTesting::PumpAlertably([&] { return !m_controller->classUpdatePending; });
    m_controller->sectionWidth = 10;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    // The kernels' grids as the analysis makes them from the slab's points.
    const auto slab = m_controller->CollectSectionPoints(SegmentOf(path, 0, 0));
    ASSERT_FALSE(slab.empty());
    // The bounds are those of the slab's points in the segment's frame, x across and y along. The
    // test has to start from the same corner as the analysis, or each cell would hold other
    // points.
    CrossSectionControllerImpl::Box2 bounds = CrossSectionControllerImpl::Box2::Empty();
    for (const auto& point : slab)
        bounds.Extend({point.x, point.y});
    constexpr double Cell = 0.5;
    // One metre is added to the extent before dividing: 10 m across give (10 + 1) / 0.5 = 22
    // columns and 40 m along give 82 rows.
    const auto width = static_cast<std::int32_t>(std::fabs((bounds.max.x - bounds.min.x + 1.0) / Cell));
    const auto height = static_cast<std::int32_t>(std::fabs((bounds.max.y - bounds.min.y + 1.0) / Cell));
    ZR::Extensions::CVGrid heights(
        width, height, {bounds.min, {bounds.min.x + width * Cell, bounds.min.y + height * Cell}}, {Cell, Cell, 1.0});
    for (const auto& point : slab) {
        const auto column = static_cast<std::int64_t>((point.x - bounds.min.x) / Cell);
        const auto row = static_cast<std::int64_t>((point.y - bounds.min.y) / Cell);
        // Several points may fall into one cell and the last one wins, so the order of the slab's
        // points matters for an equal grid.
        if (column >= 0 && column < width && row >= 0 && row < height)
            heights.At(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)) = point.z;
    }
    // The closing changes the heights in place and has to come before the normals, which are
    // fitted to the closed surface.
    heights.ClosingByReconstruction();
    auto [normals, constants, errors] = heights.LofsNormals(3, 2);
    // They are the grids the window shows.
    auto& images = *m_window->imageView;
    ASSERT_EQ(images.names.size(), 8u);
    cv::Mat shown;
    // The window shows images scaled to 0 to 1, so the grid is scaled the same way. A largest
    // difference of exactly 0 means that test and analysis made the same grid.
    cv::normalize(heights.matrix, shown, 0.0, 1.0, cv::NORM_MINMAX, -1);
    EXPECT_EQ(cv::norm(shown, images.images[0].matrix, cv::NORM_INF), 0.0);
    cv::normalize(errors.matrix, shown, 0.0, 1.0, cv::NORM_MINMAX, -1);
    EXPECT_EQ(cv::norm(shown, images.images[3].matrix, cv::NORM_INF), 0.0);
    auto dump = [&](const cv::Mat& matrix, const char* name) {
        // A matrix may have gaps between its rows. The clone is dense, so the bytes can be written
        // in one piece and numpy can reshape them.
        const cv::Mat dense = matrix.isContinuous() ? matrix : matrix.clone();
        std::ofstream out(m_folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(dense.data),
                  static_cast<std::streamsize>(dense.total() * dense.elemSize()));
    };
    dump(heights.matrix, "heights.bin");
    dump(normals.matrix, "normals.bin");
    dump(errors.matrix, "errors.bin");
    // The transcription takes each row whose middle cell has an error of at most 0.1 and extends
    // it left and right while that holds. Cells 6 to 14 give a width of 8 * 0.5 = 4 m. The slope
    // is the middle normal's angle to the vertical, the step the mean height difference to the
    // next row.
    const std::string profiles =
        "import sys, numpy as np\n"
        "f, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "h = np.fromfile(f + '/heights.bin').reshape(H, W)\n"
        "n = np.fromfile(f + '/normals.bin').reshape(H, W, 3)\n"
        "e = np.fromfile(f + '/errors.bin').reshape(H, W)\n"
        "c = W // 2; widths, slopes, steps, runs = [], [], [], {}\n"
        "for i in range(H):\n"
        "    if e[i, c] > 0.1: continue\n"
        "    l = c\n"
        "    while l > 0 and e[i, l - 1] <= 0.1: l -= 1\n"
        "    r = c\n"
        "    while r + 1 < W and e[i, r + 1] <= 0.1: r += 1\n"
        "    runs[i] = (l, r); widths.append((r - l) * 0.5)\n"
        "    v = n[i, c]; length = np.sqrt((v * v).sum())\n"
        "    if length > 0: slopes.append(np.arccos(np.clip(v[2] / length, -1, 1)) * 180 / 3.14159265358979)\n"
        "for i in range(H - 1):\n"
        "    if i not in runs: continue\n"
        "    l, r = runs[i]; j = np.arange(l, r + 1); j = j[e[i, j] <= 0.1]\n"
        "    if len(j): steps.append(np.abs(h[i + 1, j] - h[i, j]).mean())\n"
        "for v in (widths, slopes, steps):\n"
        "    v = np.array(v); print(len(v), repr(v.sum()), repr(v.min()), repr(v.max()), repr(np.median(v)))\n";
    const auto result = ZrTesting::RunCommand(std::vector<std::string>{
        Python(), "-c", profiles, m_folder.Path().string(), std::to_string(width), std::to_string(height)});
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream numpy(result.output);
    const auto statistics = m_window->featuresWindow->GetStatistics();
    for (const char* name : {"Width", "Slope", "Height Difference"}) {
        double samples = 0, sum = 0, minimum = 0, maximum = 0, median = 0;
        // The script prints one line for each quantity, in the order width, slope, step; this loop
        // has to name them in the same order.
        ASSERT_TRUE(numpy >> samples >> sum >> minimum >> maximum >> median) << result.output;
        const auto& row = statistics.at(name);
        EXPECT_EQ(row.at("Samples"), samples) << name;
        // Sums are compared relative to their size, since adding in another order changes the last
        // digits. Extremes and medians are single values or a mean of two, so their tolerance is
        // far smaller.
        EXPECT_NEAR(row.at("Sum"), sum, 1e-9 * std::max(1.0, std::fabs(sum))) << name;
        EXPECT_NEAR(row.at("Minimum"), minimum, 1e-12) << name;
        EXPECT_NEAR(row.at("Maximum"), maximum, 1e-12) << name;
        EXPECT_NEAR(row.at("Median"), median, 1e-12) << name;
    }
    // The strip is about 4 m wide, narrower than the band: the noise beside it is left out.
    EXPECT_GT(statistics.at("Width").at("Samples"), 20.0);
    // The upper limit is the real check: a band taken whole would give about 10 m.
    EXPECT_LT(statistics.at("Width").at("Median"), 8.0);
}

// ---------------------------------------------------------------- the shape view's handler

TEST_F(CrossSectionXvfb, TheShapeViewsSelectionsMoveTheSection) {
    const std::string las = m_folder / "cloud.las";
    WriteSectionLas(las, 9, 3000, -10, 110, -10, 110, 0, 20, "2,5");
    // The second part has six points and so five segments, each with its own direction, so a wrong
    // index gives clearly different points.
    ShapeObject* path = AddPath(
        {{{0, 0, 0}, {100, 0, 0}}, {{0, 10, 0}, {20, 30, 1}, {40, 30, 2}, {60, 50, 3}, {80, 50, 4}, {100, 70, 5}}});
    AddFootprint(las, -10, -10, 110, 110);
    MakeController();
    m_controller->sectionWidth = 10;
    m_controller->view = Section::YZParallelView;
    // The handler's methods are called directly, with the arguments the shape view would pass, so
    // no clicks are needed.
    auto* handler = m_controller->shapeViewHandler.GetRaw();
    ASSERT_NE(handler, nullptr);
    auto* control = m_window->GetShapeView().GetPtr().GetRaw();
    using Zoom = ZR::UI::Components::SelectionZoomType;
    // Point 3 of part 1 selects the segment that starts there, from (60, 50) to (80, 50).
    handler->OnPointSelected(control, path, 1, 3, Zoom::Center);
    EXPECT_EQ(m_controller->partIndex, 1);
    EXPECT_EQ(m_controller->segmentIndex, 3);
    const PlotPoints shown = PlottedPoints(*m_controller);
    ExpectSamePoints(shown, ExpectedPoints({las}, SegmentOf(path, 1, 3), 10, 0, 1, 1), 1e-6);
    // Plot points and guides are kept, to show that the next selection leaves both alone.
    const auto markers = m_renderer->plot->GetMarkers();
    // The last point starts no segment: nothing new.
    handler->OnPointSelected(control, path, 1, 5, Zoom::Center);
    EXPECT_EQ(PlottedPoints(*m_controller), shown);
    EXPECT_EQ(m_renderer->plot->GetMarkers(), markers);
    // A shape item, also when deselected, shows its first segment.
    handler->OnShapeSelected(control, path, Zoom{0});
    EXPECT_EQ(m_controller->partIndex, 0);
    EXPECT_EQ(m_controller->segmentIndex, 0);
    const PlotPoints first = ExpectedPoints({las}, SegmentOf(path, 0, 0), 10, 0, 1, 1);
    ExpectSamePoints(PlottedPoints(*m_controller), first, 1e-6);
    handler->OnPartSelected(control, path, 1, Zoom::Center);
    ExpectSamePoints(PlottedPoints(*m_controller), ExpectedPoints({las}, SegmentOf(path, 1, 0), 10, 0, 1, 1), 1e-6);
    // An attribute edit changes nothing.
    const PlotPoints before = PlottedPoints(*m_controller);
    // A changed attribute and a selected layer name no segment, so the section has to stay at part
    // 1.
    handler->OnShapeModified(control, path);
    handler->OnLayerSelected(control, m_paths.GetRaw(), Zoom::Center);
    EXPECT_EQ(PlottedPoints(*m_controller), before);
    EXPECT_EQ(m_controller->partIndex, 1);
    // A reset of the selection clears the layer's.
    m_paths->SelectShapeObject(path, false);
    handler->OnSelectionCleared(control);
    EXPECT_EQ(m_paths->GetSelectedShapeObjectCount(), 0u);
    // After the controller is gone the handler reports the reclaimed address.
    Core::Ptr<Section::impl::ShapeViewHandler> kept(handler);
    m_controller.Reset();
    try {
        // The handler looks at its alive flag before it uses the controller's address, so it
        // throws a readable error and does not touch freed memory. ADD_FAILURE is reached only if
        // no error came.
        kept->OnShapeSelected(control, path, Zoom{0});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Memory address [", 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find("is invalid and was probably already reclaimed by the OS."),
                  std::string::npos);
    }
}

TEST_F(CrossSectionXvfb, TheShapeViewClientIsAVisibleChildOfItsParent) {
    // A second shape view is made directly, without the window's layouts or a controller, so only
    // the control's own creation is tested.
    ZR::UI::Components::ShapeViewControl view(m_window->mainPanel.GetRaw(), "en");
    EXPECT_EQ(GetParent(view.GetHandle()), m_window->mainPanel->GetHandle());
    // The style is exactly WS_CHILD, 0x40000000, plus WS_VISIBLE, 0x10000000; any further style
    // would fail the check.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(view.GetHandle(), GWL_STYLE)), 0x50000000u);
    // Creating the control may switch the MFC module state, and it has to be the application's
    // again afterwards.
    EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState());
}

// ---------------------------------------------------------------- a picture

TEST_F(CrossSectionXvfb, TheYZViewOfGroundAndVegetationLooksAsStored) {
    const std::string las = m_folder / "scene.las";
    // Ground near 300 m and trees above it along a 100 m span.
    const std::string script =
        "import sys, numpy as np; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
        "r = np.random.default_rng(5); pts = []\n"
        "for x, y in zip(r.uniform(0, 100, 3000), r.uniform(-8, 8, 3000)):\n"
        "    pts.append({'x': x, 'y': y, 'z': 300 + 0.03 * x + r.normal(0, 0.1), 'classification': 2})\n"
        "for c in (20, 45, 70):\n"
        "    for k in range(600):\n"
        "        h = r.uniform(0, 14); a = r.uniform(0, 6.3); d = r.uniform(0, 3 * (1 - h / 16))\n"
        "        pts.append({'x': c + d * np.cos(a), 'y': d * np.sin(a), 'z': 300 + 0.03 * c + h,\n"
        "                    'classification': 5 if h > 5 else 4 if h > 2 else 3})\n"
        "w.write_las(sys.argv[2], pts, version=(1, 4), point_format=6, scale=(0.01, 0.01, 0.01))\n";
    ASSERT_EQ(ZrTesting::RunCommand({Python(), "-c", script, ZrTesting::CaseFolder("Las").string(), las}).status, 0);
    ShapeObject* path = AddPath({{{0, 0, 301}, {100, 0, 304}}});
    AddFootprint(las, -10, -10, 110, 10);
    MakeController();
    // The points are drawn through the canvas, so the picture depends on one drawing path only.
    m_renderer->plot->SetDirect3DPoints(false);
    HWND window = m_window->GetHandle();
    // The window's size is fixed before it is shown, since the stored picture has that size.
    SetWindowPos(window, nullptr, 0, 0, 1000, 560, SWP_NOZORDER | SWP_NOMOVE);
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(Mapped(window));
    // The refreshes started by showing the window have to finish first, or a late one could redraw
    // the plot after the view was set.
    StatisticsTesting::PumpAlertably(
        [&] { return !m_controller->classUpdatePending && m_controller->updateTimerId == 0; });
    m_controller->sectionWidth = 16;
    m_controller->view = Section::YZParallelView;
    Show(CrossSectionControllerImpl::ShapePtr(path));
    StatisticsTesting::Settle();
    // Renders once more after everything has settled, so the picture holds the final layout and
    // points before it is compared.
    m_controller->Render();
    StatisticsTesting::Settle();
    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(window), Picture("CrossSection/YZView.png"));
}

} // namespace
