/*
 * Exercises a statistics window whose list rows are attributes and whose six charts follow the
 * selected rows and two filters. A test calls Make first, adds numeric or category attributes,
 * selects rows by message or by simulated mouse clicks, and then reads back groups, plots,
 * statistics and button states. A selection change posts its update, which runs while the thread
 * waits alertably, so Updated has to come between Select and the checks. After a filter is
 * assigned directly, UpdateCharts applies it at once. Expected numbers are worked out by hand, by
 * numpy, or compared as stored pictures.
 */
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/Data/FilterImpl.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include "StatisticsXvfbSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Graphics::Canvas::Plotting::impl::PlotImpl;
using Graphics::Canvas::Plotting::impl::PlotSeriesImpl;
using StatisticsTesting::ChildWithText;
using StatisticsTesting::PumpAlertably;
using StatisticsTesting::Script;
using StatisticsTesting::WindowText;
using StatisticsTesting::Settle;
using ZR::UI::Components::CategoryDateTime;
using ZR::UI::Components::CategoryText;
using ZR::UI::Components::impl::StatisticsControlImpl;

// Stands for an object without a value. It fails every ordered comparison, so a query such as
// "Height > 8.5" leaves it out.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The category table of a text attribute from the text of every object.
StatisticsControlImpl::Categories Categories(const std::vector<std::string>& texts) {
    // Positions are object indices in ascending order, and the count equals their number. {"oak",
    // "ash", "oak"} gives oak a count of 2 with positions 0 and 2, and ash a count of 1 with
    // position 1.
    StatisticsControlImpl::Categories categories;
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
        // The first sight of a text creates its entry, and a repeat finds the same one, so
        // duplicates gather under one key.
        auto& entry = categories[texts[static_cast<std::size_t>(i)]];
        ++entry.count;
        entry.positions.push_back(i);
    }
    return categories;
}

// Keeps the order in which the plot holds its series, so a comparison checks the order as well as
// the names.
std::vector<std::string> SeriesNames(PlotImpl& plot) {
    std::vector<std::string> names;
    for (const auto& series : plot.GetSeries())
        names.push_back(series->Name);
    return names;
}

std::vector<double> Xs(const PlotSeriesImpl& series) {
    std::vector<double> xs;
    for (const auto& point : series.Points)
        xs.push_back(point.x);
    return xs;
}

// Writes the raw 8-byte values with no header or count. The Python script reads them as "<f8", so
// both sides must agree on little-endian doubles, and the file's length alone tells how many there
// are.
void WriteDoubles(const std::string& path, const std::vector<double>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
}

// Splits on white space and stops at the first token that is no number. An empty line gives an
// empty vector.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    for (double value; in >> value;)
        numbers.push_back(value);
    return numbers;
}

// Holds one window per test, together with a capture of what is logged while the test runs. The
// window does not exist until Make has been called, so the helpers that go through m_window need
// Make first.
class StatisticsWindowXvfb : public StatisticsTesting::XvfbSuite {
protected:
    // The window is released here and not left to the fixture's destructor, because that runs
    // after the base class has torn down. Settle stands between the two steps.
    void TearDown() override {
        // What the window logged (a failed update) explains a failure.
        if (HasFailure())
            for (const std::string& line : m_log.Joined(" | "))
                ADD_FAILURE() << line;
        m_window.Reset();
        Settle();
        XvfbSuite::TearDown();
    }
    // Has to return void because ASSERT_TRUE leaves the function with a plain return. The language
    // decides the column titles and type names, so tests that look up "Name" or "Mean" rely on the
    // default "en".
    void Make(const std::string& language = "en") {
        m_window = Core::MakeObject<StatisticsControlImpl>(m_infrastructure, m_device, m_context, language);
        m_window->Initialize("Statistics", 800, 600);
        m_window->Show(SW_SHOW);
        ASSERT_TRUE(Mapped(m_window->GetHandle()));
    }
    // Adds the row to the selection and does not replace it: Select(0) followed by Select(1)
    // leaves both selected, in that order.
    void Select(int row) { m_window->GetListView()->SelectItem(row, true); }
    // Clears the flag by naming LVIS_SELECTED in the mask while the state itself stays 0. Bits
    // outside the mask keep their value, so focus is untouched.
    void Deselect(int row) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        SendMessageW(m_window->GetListView().GetHandle(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }
    // Waits for the posted update after a change of the selection or the filters.
    ::testing::AssertionResult Updated() {
        // Success means that no refresh is pending any more. A test that must know how many
        // updates ran compares GetUpdateCount as well.
        if (!PumpAlertably([&] { return !m_window->IsRefreshPending(); }))
            return ::testing::AssertionFailure() << "no update ran";
        return ::testing::AssertionSuccess();
    }
    // Each entry of GetCharts pairs a button with its chart control. The indices used throughout
    // are 0 histogram, 1 sums per group, 2 means per group, 3 box plots, 4 scatter and 5 time
    // series.
    PlotImpl& Plot(int chart) { return *m_window->GetCharts()[static_cast<std::size_t>(chart)].second->GetPlot(); }
    // Reads the state of the chart's button, which is how the window shows whether the current
    // selection and filters give that chart something to draw.
    bool Enabled(int chart) {
        return IsWindowEnabled(m_window->GetCharts()[static_cast<std::size_t>(chart)].first.GetHandle()) != FALSE;
    }
    // The column title has to be passed in the window's language, hence the translation of the
    // key. A missing text becomes "?", so that a failed comparison differs from a cell that is
    // present but empty.
    std::string Cell(const std::string& key, int row) {
        return m_window->GetItemText(3, m_window->GetTexts().Translate(key), row).value_or("?");
    }
    HWND List() { return m_window->GetListView().GetHandle(); }
    RECT RowRect(int row) {
        RECT rect{};
        // The message reads the wanted part of the item from rect.left before it overwrites the
        // structure, so this must be set before the call. The result is in the list's client
        // coordinates.
        rect.left = LVIR_BOUNDS;
        SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
        return rect;
    }

    // Declared before the window so that it is destroyed after it, since members go in reverse
    // order.
    ZrTesting::LogCapture m_log;
    Core::Ptr<StatisticsControlImpl> m_window;
};

TEST_F(StatisticsWindowXvfb, TextsComeInBothLanguagesAndTheRowColoursMatchTheCharts) {
    Make("sl");
    const auto& entries = m_window->GetTexts().Entries();
    // Pins the size of the table: a new text needs this number raised as well as an entry in both
    // languages.
    EXPECT_EQ(entries.size(), 24u);
    for (const auto& [key, texts] : entries) {
        EXPECT_EQ(texts.count("en"), 1u) << key;
        EXPECT_EQ(texts.count("sl"), 1u) << key;
    }
    m_window->AddNumericAttribute("Višina", "m", {1, 2, 3}, 0, 3, 10, 0);
    m_window->AddCategoryAttribute("Vrsta drevesa", Categories({"hrast", "bor", "hrast"}), CategoryText);
    // The title is itself a translated text, so it is looked up instead of written out. The cells
    // below it are translated too.
    const std::string type = m_window->GetTexts().Translate("Type");
    EXPECT_EQ(m_window->GetItemText(2, type, 0), "Število");
    EXPECT_EQ(m_window->GetItemText(2, type, 1), "Tekst");
    EXPECT_EQ(m_window->GetTexts().Translate("Numeric"), "Število") << "the numeric group's header";
    // The number column counts from 1 while rows count from 0, so row 1 shows "2".
    EXPECT_EQ(m_window->GetItemText(0, "#", 1), "2");
    EXPECT_EQ(m_window->GetItemText(1, "Ime", 0), "Višina");
    EXPECT_EQ(m_window->GetItemText(4, "Povprečje", 0), "2.000000");
    EXPECT_EQ(m_window->GetItemText(4, "Povprečje", 1), "") << "category rows show only their samples";
    EXPECT_EQ(m_window->GetItemText(4, "Št. vzorcev", 1), "2.000000") << "the number of distinct texts";

    // Each of 18 rows has its own colour, the first two included.
    EXPECT_NE(m_window->AttributeColor("Višina"), m_window->AttributeColor("Vrsta drevesa"));
    // The colour sits on the "#" cell alone. The name cell of the same row returns no style, which
    // is what the last check of the loop asserts.
    for (int row : {0, 1}) {
        const auto style = m_window->GetItemStyle(0, "#", row);
        ASSERT_TRUE(style);
        const std::string name = row == 0 ? "Višina" : "Vrsta drevesa";
        EXPECT_EQ(style->backgroundColor, m_window->AttributeColor(name));
        EXPECT_EQ(style->textColor, m_window->AttributeTextColor(name));
        EXPECT_FALSE(m_window->GetItemStyle(1, "Ime", row));
    }
}

TEST_F(StatisticsWindowXvfb, NothingSelectedDisablesEveryChart) {
    Make();
    m_window->AddNumericAttribute("A", "", {1, 2, 3}, 0, 3, 10, 0);
    // No row changes its state here, so the update is run directly instead of waiting for a posted
    // one.
    m_window->UpdateCharts();
    for (int chart = 0; chart < 6; ++chart)
        EXPECT_FALSE(Enabled(chart)) << chart;
}

// Covers the main path: the numeric attribute supplies the values and the text attribute splits
// them. Oak holds objects 0, 2 and 5, ash 1 and 4, and elm 3.
TEST_F(StatisticsWindowXvfb, ANumericThenATextAttributeGroupsByTheText) {
    Make();
    m_window->AddNumericAttribute("Height", "m", {1, 2, 3, 4, 5, 6}, 0, 6, 10, 0);
    m_window->AddCategoryAttribute("Species", Categories({"oak", "ash", "oak", "elm", "ash", "oak"}), CategoryText);
    Select(0);
    Select(1);
    ASSERT_TRUE(Updated());
    EXPECT_EQ(m_window->GetSelectionOrder(), (std::vector<std::string>{"Height", "Species"}));
    const auto& groups = m_window->GetGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].key.ToString(), "oak") << "groups in first-seen order";
    EXPECT_EQ(groups[1].key.ToString(), "ash");
    EXPECT_EQ(groups[2].key.ToString(), "elm");
    // The first series covers the attribute as a whole, and one series per group follows in group
    // order. Other tests count on this offset of one.
    EXPECT_EQ(SeriesNames(Plot(0)), (std::vector<std::string>{"Height", "oak", "ash", "elm"}));
    for (int chart : {0, 1, 2, 3})
        EXPECT_TRUE(Enabled(chart)) << chart;
    EXPECT_FALSE(Enabled(4)) << "no scatter with a text attribute";
    EXPECT_FALSE(Enabled(5)) << "no time series without a date-time attribute";

    // Three groups lie at -1.5, -0.5 and 0.5 in -2.5 to 2.5; sums and means per group.
    auto sums = Plot(1).GetSeries();
    ASSERT_EQ(sums.size(), 1u);
    EXPECT_EQ(Xs(*sums[0]), (std::vector<double>{-1.5, -0.5, 0.5}));
    // Oak's heights are 1, 3 and 6, which add up to 10. Ash gets 2 + 5 = 7 and elm 4, so oak also
    // sets the top of the axis below.
    EXPECT_EQ(sums[0]->Points[0].y, 1 + 3 + 6);
    EXPECT_EQ(sums[0]->GetPointLabel(sums[0]->Points[1]), "ash");
    // The axis reaches one unit past half the number of groups on either side: 3 / 2 + 1 = 2.5
    // here, and 1 / 2 + 1 = 1.5 once the filter leaves a single group.
    EXPECT_EQ(Plot(1).GetBounds().min.x, -2.5);
    EXPECT_EQ(Plot(1).GetBounds().max.x, 2.5);
    EXPECT_EQ(Plot(1).GetBounds().max.y, 10 + 1);
    EXPECT_DOUBLE_EQ(Plot(2).GetSeries()[0]->Points[2].y, 4.0) << "the mean of elm";

    // One group: at 0 in -1.5 to 1.5.
    m_window->GetCategoryFilter() = ZR::UI::Components::CreateFilter("Species", {Data::Variant::FromString("ash")});
    // The filter was assigned without touching the selection, so the update is called directly and
    // its results can be read on the next line.
    m_window->UpdateCharts();
    ASSERT_EQ(m_window->GetGroups().size(), 1u);
    EXPECT_EQ(Xs(*Plot(1).GetSeries()[0]), (std::vector<double>{0.0}));
    EXPECT_EQ(Plot(1).GetBounds().min.x, -1.5);
    EXPECT_EQ(Plot(1).GetBounds().max.x, 1.5);

    // Deselecting the text attribute drops its clause and its grouping.
    Deselect(1);
    ASSERT_TRUE(Updated());
    EXPECT_EQ(m_window->GetSelectionOrder(), (std::vector<std::string>{"Height"}));
    EXPECT_TRUE(m_window->GetCategoryFilter()->IsEmpty());
    EXPECT_EQ(SeriesNames(Plot(0)), (std::vector<std::string>{"Height"}));
    for (int chart : {1, 2, 3, 4, 5})
        EXPECT_FALSE(Enabled(chart)) << chart;
}

// With two numeric attributes and no text, the one selected last supplies the histogram and the
// one selected first does the grouping. The order of the two Select calls is therefore what this
// test is about.
TEST_F(StatisticsWindowXvfb, SelectingBThenAShowsTheHistogramOfATwiceInAsColours) {
    Make();
    m_window->AddNumericAttribute("A", "", {1, 2, 2, 3}, 0, 3, 4, 0);
    m_window->AddNumericAttribute("B", "", {5, 6, 7, 8}, 0, 8, 4, 0);
    Select(1);
    Select(0);
    ASSERT_TRUE(Updated());
    EXPECT_EQ(m_window->GetSelectionOrder(), (std::vector<std::string>{"B", "A"}));
    auto series = Plot(0).GetSeries();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0]->Name, "A");
    EXPECT_EQ(series[1]->Name, "B") << "the single group is keyed by the grouping attribute B";
    auto color = m_window->AttributeColor("A");
    for (const auto& each : series) {
        EXPECT_EQ(each->BorderColor, color);
        // The border is opaque and the fill has half the opacity. The alpha is set back to 1
        // afterwards because the next round compares the border with the same variable.
        color.a = 0.5f;
        EXPECT_EQ(each->FillColor, color);
        color.a = 1.0f;
        // The single group contains all four objects, so its histogram has the same points as that
        // of the whole attribute.
        EXPECT_EQ(each->Points, series[0]->Points);
    }
    EXPECT_TRUE(Enabled(4)) << "two numeric attributes give a scatter";
    EXPECT_EQ(SeriesNames(Plot(4)), (std::vector<std::string>{"Values"}));
    EXPECT_EQ(Plot(4).GetSeries()[0]->Points.size(), 4u);
}

TEST_F(StatisticsWindowXvfb, AScatterOfThreeIsSplitIntoAtMostTenClassesOfTheThird) {
    Make();
    // The NaN of the third list must not drop the last points.
    m_window->AddNumericAttribute("X", "", {1, 2, 3, 4, 5, 6, 7}, 0, 7, 10, 0);
    // Y runs against X, so a point paired with the wrong object shows up: the last object must
    // come out as (7, 1).
    m_window->AddNumericAttribute("Y", "", {7, 6, 5, 4, 3, 2, 1}, 0, 7, 10, 0);
    m_window->AddNumericAttribute("Height", "", {1, NaN, 1, 1, 1, 4, 4}, 0, 4, 10, 0);
    for (int row : {0, 1, 2})
        Select(row);
    ASSERT_TRUE(Updated());
    // Without the NaN the third list holds the two distinct values 1 and 4, which give two classes
    // of width (4 - 1) / 2 = 1.5. The value 1 occurs four times and 4 twice, and those are the
    // counts in brackets.
    EXPECT_EQ(SeriesNames(Plot(4)), (std::vector<std::string>{"[1.00 - 2.50] (4) Height", "[2.50 - 4.00] (2) Height"}));
    EXPECT_EQ(Plot(4).GetSeries()[1]->Points.size(), 2u);
    EXPECT_EQ(Plot(4).GetSeries()[1]->Points.back(), (Geometry::Point2<double>{7, 1}));
    EXPECT_EQ(Plot(4).ReservedWidth, 200.0f);

    // Many distinct values: ten classes; a third list of NaNs only: none, and no chart.
    std::vector<double> many(50);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<double>(i);
    // A name that is added again keeps its row, so rows 0, 1 and 2 are still X, Y and Height
    // although they are refilled in another order. Height stays the third attribute, the one that
    // forms the classes.
    m_window->AddNumericAttribute("Height", "", many, 0, 50, 10, 0);
    m_window->AddNumericAttribute("X", "", many, 0, 50, 10, 0);
    m_window->AddNumericAttribute("Y", "", many, 0, 50, 10, 0);
    for (int row : {0, 1, 2})
        Select(row);
    ASSERT_TRUE(Updated());
    EXPECT_EQ(Plot(4).GetSeries().size(), 10u);
    // X and Y keep their 50 valid values. The list of NaNs has the same length, so the objects
    // still line up and the empty chart comes from the third attribute alone.
    m_window->AddNumericAttribute("Height", "", std::vector<double>(50, NaN), 0, 50, 10, 0);
    for (int row : {0, 1, 2})
        Select(row);
    ASSERT_TRUE(Updated());
    EXPECT_FALSE(Enabled(4));
}

TEST_F(StatisticsWindowXvfb, ABurstOfSelectionsUpdatesOnce) {
    Make();
    for (const char* name : {"A", "B", "C"})
        m_window->AddNumericAttribute(name, "", {1, 2, 3}, 0, 3, 10, 0);
    // Read after the attributes were added, so the difference counts just the updates that the
    // three selections cause.
    const int before = m_window->GetUpdateCount();
    for (int row : {0, 1, 2})
        Select(row);
    EXPECT_TRUE(m_window->IsRefreshPending());
    EXPECT_EQ(m_window->GetUpdateCount(), before) << "nothing runs before the thread waits alertably";
    ASSERT_TRUE(Updated());
    // Gives a second update, if one had been posted, the chance to run before the count is
    // compared. Without it the test could pass too early.
    Settle();
    EXPECT_EQ(m_window->GetUpdateCount(), before + 1);
}

// Checks histogram, quartiles and filter together against numpy, which gets the same filtered
// values. The filter is set before the selection, so the first posted update already applies it.
TEST_F(StatisticsWindowXvfb, SeriesMatchNumpyOnTheFilteredValues) {
    Make();
    // The fixed seed makes the values and species repeat from run to run. Every 97th value is
    // replaced by NaN, which makes 21 of the 2000.
    std::mt19937 random(11);
    std::normal_distribution<double> normal(10.0, 3.0);
    const char* kinds[] = {"oak", "ash", "elm"};
    std::vector<double> values;
    std::vector<std::string> species;
    for (int i = 0; i < 2000; ++i) {
        values.push_back(i % 97 == 0 ? NaN : normal(random));
        species.push_back(kinds[random() % 3]);
    }
    m_window->AddNumericAttribute("Height", "m", values, 0, 20, 20, 0);
    m_window->AddCategoryAttribute("Species", Categories(species), CategoryText);
    m_window->GetNumericFilter() = ZR::Spatial::Shape::RuleSolver("Height > 8.5");
    Select(0);
    Select(1);
    ASSERT_TRUE(Updated());

    // What numpy gets: the values that pass the query, per species in first-seen order.
    std::vector<double> kept;
    std::vector<double> codes;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Written as a negated comparison so that NaN is dropped as well. With "values[i] <= 8.5"
        // a NaN would pass, because that comparison is false for it too.
        if (!(values[i] > 8.5))
            continue;
        auto at = std::find(order.begin(), order.end(), species[i]);
        if (at == order.end())
            at = order.insert(order.end(), species[i]);
        kept.push_back(values[i]);
        // The code is the species' index in the order of first appearance among the kept values,
        // the order the window's groups are expected to have. It lets the script select a species
        // by number.
        codes.push_back(static_cast<double>(at - order.begin()));
    }
    ZrTesting::TempFolder folder;
    WriteDoubles(folder / "values.bin", kept);
    WriteDoubles(folder / "codes.bin", codes);
    // Prints two lines per species: its 20 bin counts, then minimum, quartiles and maximum. The
    // bin range is taken over all species together, so their histograms share the same edges.
    const auto numpy = ZrTesting::RunPython(R"(
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype="<f8")
c = np.fromfile(sys.argv[2], dtype="<f8")
lo, hi = x.min(), x.max()
for g in range(3):
    v = x[c == g]
    counts, _ = np.histogram(v, bins=20, range=(lo, hi))
    print(" ".join(str(int(k)) for k in counts))
    print(" ".join(repr(float(np.percentile(v, p))) for p in (0, 25, 50, 75, 100)))
)",
                                            {folder / "values.bin", folder / "codes.bin"});
    ASSERT_EQ(numpy.status, 0) << numpy.output;
    std::istringstream lines(numpy.output);
    std::vector<std::string> line;
    for (std::string each; std::getline(lines, each);)
        line.push_back(each);
    ASSERT_EQ(line.size(), 6u);

    const auto histogram = Plot(0).GetSeries();
    ASSERT_EQ(histogram.size(), 4u);
    const auto boxes = Plot(3).GetSeries(); // minimum marks, whiskers, box, maximum marks, median marks
    ASSERT_EQ(boxes.size(), 5u);
    for (std::size_t g = 0; g < 3; ++g) {
        // Index 0 is the histogram of the whole attribute, so species g is found at g + 1.
        const PlotSeriesImpl& series = *histogram[g + 1];
        EXPECT_EQ(series.Name, order[g]);
        const std::vector<double> expected = Numbers(line[2 * g]);
        // The curve has one point before the bins and two after them, so 20 counts make 23 points
        // and bin j is found at point j + 1.
        ASSERT_EQ(series.Points.size(), expected.size() + 3);
        // The series stores fractions of its own group. Multiplying by the group's sample count
        // gives back whole counts to compare with numpy, within a small rounding tolerance.
        double n = 0;
        for (double k : expected)
            n += k;
        for (std::size_t j = 0; j < expected.size(); ++j)
            EXPECT_NEAR(series.Points[j + 1].y * n, expected[j], 1e-9) << order[g] << " bin " << j;
        const std::vector<double> q = Numbers(line[2 * g + 1]);
        // Three groups stand at -1.5, -0.5 and 0.5, as in the bar charts. The whisker's extra
        // value is looked up by its exact point, so x has to match.
        const double x = -1.5 + static_cast<double>(g);
        EXPECT_DOUBLE_EQ(boxes[0]->Points[g].y, q[0]);
        // A whisker starts at the minimum and carries its length as the extra value: from 9 to 20
        // it would be 11.
        EXPECT_DOUBLE_EQ(boxes[1]->GetExtraValue({x, q[0]}), q[4] - q[0]);
        // The box is stored as a centre and half a height. Quartiles of 10 and 14 would give a
        // centre of 12 and an extra value of 2.
        EXPECT_DOUBLE_EQ(boxes[2]->Points[g].y, q[1] + (q[3] - q[1]) / 2);
        EXPECT_DOUBLE_EQ(boxes[2]->GetExtraValue(boxes[2]->Points[g]), (q[3] - q[1]) / 2);
        EXPECT_DOUBLE_EQ(boxes[3]->Points[g].y, q[4]);
        EXPECT_DOUBLE_EQ(boxes[4]->Points[g].y, q[2]);
    }
    // The selected attribute's statistics follow the filter; the range follows its values.
    const auto& settings = m_window->GetHistogramSettings().at("Height");
    // The attribute was added with a range from 0 to 20, but after filtering the histogram starts
    // at the smallest kept value, which lies above 8.5.
    EXPECT_DOUBLE_EQ(settings.minimum, *std::min_element(kept.begin(), kept.end()));
    EXPECT_DOUBLE_EQ(m_window->GetStatistics().at("Height").at("Samples"), static_cast<double>(kept.size()));
}

TEST_F(StatisticsWindowXvfb, ThePointerReadOutShowsPointsOrTheCursorsValue) {
    Make();
    m_window->AddNumericAttribute("Height", "m", {0, 25, 50, 100}, 0, 100, 4, 0);
    m_window->AddCategoryAttribute("Species", Categories({"oak", "ash", "oak", "ash"}), CategoryText);
    Select(0);
    Select(1);
    ASSERT_TRUE(Updated());
    const auto information = [&](int chart) { return Outside::ToUtf8(Plot(chart).InformationLayout->GetText()); };
    // Points away from every point of the chart: the histogram's edges lie 25 apart, the two
    // groups at -1 and 0.
    const Geometry::Point2<double> empty[2] = {{12.5, 0.9}, {1.6, 2.0}};
    for (int chart : {0, 1}) {
        // The chart has to be shown and laid out before data can be converted to pixels, which is
        // why the canvas width is checked before any conversion.
        m_window->ShowChart(chart);
        Settle();
        auto control = m_window->GetCharts()[static_cast<std::size_t>(chart)].second;
        PlotImpl& plot = Plot(chart);
        ASSERT_GT(plot.CanvasWidth, 0);
        // A known text makes it visible whether the mouse move changes the read-out or leaves it
        // alone.
        plot.SetInformationText("before");
        const auto at = plot.DataToScreen(empty[chart]);
        // Mouse messages carry whole pixels. The expected value is therefore computed back from
        // the truncated x and y and not from the data point chosen above.
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        ASSERT_TRUE(plot.IsInPlotArea(static_cast<float>(x), static_cast<float>(y)));
        control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        if (chart == 0) {
            EXPECT_EQ(information(0), "before") << "chart 0 keeps its text over empty space";
        } else {
            const auto cursor = plot.ScreenToData(static_cast<float>(x), static_cast<float>(y));
            char expected[64];
            // x loses its fraction and y gets two decimals. The blank at the end separates the
            // unit, which is empty for this chart.
            std::snprintf(expected, sizeof expected, "%lld: %.2f ", static_cast<long long>(cursor.x), cursor.y);
            EXPECT_EQ(information(1), expected) << "the cursor's own value";
        }
        // Over a point: its label (or x), its value and the y unit.
        const auto point = plot.GetSeries()[chart == 0 ? 1 : 0]->Points[1];
        // In chart 0 this is the first bin of oak: one of its two heights, 0 and 50, falls into
        // it, hence 0.50 at x = 0. In chart 1 it is the sum for ash, 25 + 100 = 125.
        const auto on = plot.DataToScreen(point);
        control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<int>(on.x), static_cast<int>(on.y)));
        EXPECT_EQ(information(chart), chart == 0 ? "0: 0.50 %" : "ash: 125.00 ") << chart;
        EXPECT_EQ(plot.GetMarkers().size(), 1u);
        // Outside the plot area the text is switched off.
        control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
        EXPECT_FALSE(plot.ShowInformation) << chart;
        EXPECT_TRUE(plot.GetMarkers().empty());
    }
}

// Attributes are identified by name, so refilling one must replace its values without adding a
// row. Clear has to empty the list and the groups, and the same names must then work with the new
// numbers.
TEST_F(StatisticsWindowXvfb, ClearAndAddingAgainReadTheNewValues) {
    Make();
    m_window->AddNumericAttribute("A", "", {1, 2, 3}, 0, 3, 10, 0);
    m_window->AddNumericAttribute("B", "", {4, 5, 6}, 0, 6, 10, 0);
    // A name added again keeps its row, and later attributes stay visible.
    m_window->AddNumericAttribute("A", "", {10, 20, 30}, 0, 30, 10, 0);
    EXPECT_EQ(m_window->GetRowOf("A"), 0);
    EXPECT_EQ(m_window->GetRowOf("B"), 1);
    EXPECT_EQ(static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)), 2);
    EXPECT_EQ(Cell("Mean", 0), "20.000000");
    EXPECT_EQ(m_window->GetItemText(1, "Name", 1), "B");

    Select(0);
    ASSERT_TRUE(Updated());
    // Kept from before Clear so that the order after the refill can be compared with it.
    const auto names = m_window->GetSelectedAttributeNames();
    EXPECT_EQ(names, (std::vector<std::string>{"A"}));
    // The path analysis: Clear, refill with the same names, select them again.
    m_window->Clear();
    EXPECT_EQ(static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)), 0);
    EXPECT_TRUE(m_window->GetGroups().empty());
    m_window->UpdateCharts(); // names the maps no longer hold are skipped
    EXPECT_FALSE(Enabled(0));
    m_window->AddNumericAttribute("A", "", {100, 200, 300, 400}, 0, 400, 10, 0);
    Select(0);
    ASSERT_TRUE(Updated());
    EXPECT_EQ(m_window->GetSelectionOrder(), names) << "a re-selection keeps the name";
    EXPECT_EQ(Cell("Mean", 0), "250.000000") << "the statistics read the new values";
    // The new list has four values where the old one had three, so a group still built from the
    // old data would show in its size.
    EXPECT_EQ(m_window->GetGroups().at(0).rows.size(), 4u);
    EXPECT_EQ(Plot(0).GetBounds().max.x, 400.0);
}

// The category table may leave objects out or name positions that do not exist. Of six heights,
// objects 0 to 3 have a species, so four rows and four samples remain.
TEST_F(StatisticsWindowXvfb, ObjectsWithoutATextFailTheClauseOfItsAttribute) {
    Make();
    m_window->AddNumericAttribute("Height", "m", {1, 2, 3, 4, 5, 6}, 0, 6, 10, 0);
    // Objects 4 and 5 hold no species; position 9 lies past the objects and is ignored.
    StatisticsControlImpl::Categories species{{"oak", {2, {0, 2}}}, {"ash", {3, {1, 3, 9}}}};
    m_window->AddCategoryAttribute("Species", species, CategoryText);
    Select(0);
    Select(1);
    ASSERT_TRUE(Updated());
    // Summed over all groups, so the check does not depend on how the rows are shared out between
    // oak and ash.
    std::size_t rows = 0;
    for (const auto& group : m_window->GetGroups())
        rows += group.rows.size();
    EXPECT_EQ(rows, 4u);
    EXPECT_EQ(m_window->GetStatistics().at("Height").at("Samples"), 4.0);
}

TEST_F(StatisticsWindowXvfb, AnEmptyFilteredHistogramDisablesItsButton) {
    Make();
    m_window->AddNumericAttribute("A", "", {1, 2, 3}, 0, 3, 10, 0);
    m_window->GetNumericFilter() = ZR::Spatial::Shape::RuleSolver("A > 1000");
    Select(0);
    ASSERT_TRUE(Updated());
    EXPECT_FALSE(Enabled(0));
    // A weaker query brings the chart back without a new selection: of 1, 2 and 3, the values 2
    // and 3 pass, which makes two samples.
    m_window->GetNumericFilter() = ZR::Spatial::Shape::RuleSolver("A > 1");
    m_window->UpdateCharts();
    EXPECT_TRUE(Enabled(0));
    EXPECT_EQ(m_window->GetStatistics().at("A").at("Samples"), 2.0);
}

// The dates are deliberately out of order: the heights 3, 1, NaN and 2 belong to May 3, 1, 4 and
// 2. Sorted by time they read 1, 2, 3 and then NaN, which is left out.
TEST_F(StatisticsWindowXvfb, ADateTimeAttributeGivesATimeSeriesInTimeOrder) {
    Make();
    m_window->AddNumericAttribute("Height", "m", {3, 1, NaN, 2}, 0, 3, 10, 0);
    m_window->AddCategoryAttribute(
        "Measured",
        Categories({"2024-05-03T10:00:00Z", "2024-05-01T10:00:00Z", "2024-05-04T10:00:00Z", "2024-05-02T10:00:00Z"}),
        CategoryDateTime);
    EXPECT_EQ(m_window->GetItemText(2, "Type", 1), "DateTime");
    // The date-time row is selected alone first, since it offers no numeric values to plot. Adding
    // the height afterwards fills both the histogram and the time series.
    Select(1);
    ASSERT_TRUE(Updated());
    EXPECT_TRUE(Plot(0).GetSeries().empty()) << "only date-time attributes: chart 0 keeps its content";
    Select(0);
    ASSERT_TRUE(Updated());
    EXPECT_TRUE(Enabled(0));
    EXPECT_TRUE(Enabled(5));
    const auto series = Plot(5).GetSeries();
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0]->Name, "Height");
    std::vector<double> ys;
    for (const auto& point : series[0]->Points)
        ys.push_back(point.y);
    EXPECT_EQ(ys, (std::vector<double>{1, 2, 3})) << "sorted by time, the NaN left out";
    const std::vector<double> times = Xs(*series[0]);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(times[1] - times[0], 24 * 3600) << "a day in the time axis' POSIX seconds";
    EXPECT_EQ(times[0], 1714557600) << "2024-05-01T10:00:00Z";
    EXPECT_TRUE(Plot(5).TimeAxisX);
    EXPECT_FALSE(Enabled(1)) << "no text attribute";
}

// The time-series chart, shown by its button clicked with XTest: lines of width 4 per
// category on a time axis, with the legend naming each, and the pointer's point ringed.
TEST_F(StatisticsWindowXvfb, TheTimeSeriesButtonShowsLinesWithTheirLegend) {
    Make();
    // Forty objects alternate between oak and ash, and the formula adds 6 to each ash value to
    // help keep the two lines apart in the picture.
    std::vector<double> heights;
    std::vector<std::string> kinds, dates;
    const char* names[] = {"oak", "ash"};
    for (int i = 0; i < 40; ++i) {
        heights.push_back(8 + 4 * std::sin(i * 0.3) + (i % 2) * 6);
        kinds.push_back(names[i % 2]);
        char date[32];
        // Two neighbouring objects share a day, as i / 2 drops the remainder: 0 and 1 give March
        // 1, 38 and 39 give March 20. Each species thus has one value per day for 20 days.
        std::snprintf(date, sizeof date, "2024-03-%02dT12:00:00Z", 1 + i / 2);
        dates.push_back(date);
    }
    m_window->AddNumericAttribute("Height", "m", heights, 0, 20, 10, 0);
    m_window->AddCategoryAttribute("Species", Categories(kinds), CategoryText);
    m_window->AddCategoryAttribute("Measured", Categories(dates), CategoryDateTime);
    Focus(m_window->GetHandle());
    for (int row : {0, 1, 2}) {
        const RECT rect = RowRect(row);
        // The first click selects its row alone and the later ones, with the last argument true,
        // add to the selection. The wait for the order to grow after each click keeps the
        // attributes in row order.
        Click(List(), 150, (rect.top + rect.bottom) / 2, row > 0);
        ASSERT_TRUE(
            PumpAlertably([&] { return m_window->GetSelectionOrder().size() == static_cast<size_t>(row + 1); }));
    }
    ASSERT_TRUE(Updated());
    ASSERT_TRUE(Enabled(5));
    auto& plot = Plot(5);
    EXPECT_TRUE(plot.ShowLegend);
    const auto series = plot.GetSeries();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0]->Name, "oak_Height");
    EXPECT_EQ(series[0]->LineWidth, 4.0f);
    HWND button = m_window->GetCharts()[5].first.GetHandle();
    Click(button, 10, 10);
    ASSERT_TRUE(PumpAlertably([&] { return IsWindowVisible(m_window->GetCharts()[5].second->GetHandle()); }));
    const auto& control = m_window->GetCharts()[5].second;
    // Converted after the chart has become visible, so the pixel position belongs to the layout on
    // screen.
    const auto on = plot.DataToScreen(series[1]->Points[10]);
    control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<int>(on.x), static_cast<int>(on.y)));
    ASSERT_EQ(plot.GetMarkers().size(), 1u);
    EXPECT_EQ(plot.GetMarkers()[0].first, plot.GetMarkers()[0].second) << "a marked point";
    Settle();
    control->Render();
    // XSync returns once the server has handled all requests sent so far, so the comparison does
    // not see a half-drawn window.
    XSync(m_display, False);
    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(m_window->GetHandle()),
                               Picture("statistics-time-series.png"));
}

TEST_F(StatisticsWindowXvfb, TheContextMenuOpensTheFiltersThatTheChartsThenFollow) {
    Make();
    m_window->AddNumericAttribute("Height", "m", {1, 2, 3, 4, 5, 6}, 0, 6, 10, 0);
    m_window->AddCategoryAttribute("Species", Categories({"oak", "ash", "oak", "elm", "ash", "oak"}), CategoryText);
    Select(0);
    Select(1);
    ASSERT_TRUE(Updated());
    ASSERT_EQ(m_window->GetGroups().size(), 3u);
    // A right click below the rows offers nothing.
    UI::ContextMenu none;
    // Row -1 means that no row was hit, and the menu must then stay without commands.
    m_window->OnContextMenu(none, -1);
    EXPECT_TRUE(none->GetCommands().empty());

    Focus(m_window->GetHandle());
    // Moves the pointer to absolute screen coordinates before button 3 goes down and up, because
    // XTest button events act where the pointer is. The result is true at once, as the next step
    // does the waiting.
    const auto rightClick = [&](int row) {
        const RECT rect = RowRect(row);
        const POINT point = StatisticsTesting::OnScreen(List(), 150, (rect.top + rect.bottom) / 2);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), point.x, point.y, CurrentTime);
        XTestFakeButtonEvent(m_display, 3, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 3, False, CurrentTime);
        XFlush(m_display);
        return true;
    };
    // The menu's loop takes the keys, once it shows (a slow manager holds the click): the first
    // item, "Set Filter".
    const auto chooseFirst = [&] {
        // Keys sent before the menu exists would not reach it, so the step reports false until its
        // window is there.
        if (ZRUser_GetMenuWindow() == nullptr)
            return false;
        ZRUser_InjectKey(m_window->GetHandle(), 116, TRUE); // down
        ZRUser_InjectKey(m_window->GetHandle(), 36, TRUE);  // return
        return true;
    };
    // Filled in by the step from waitFor and read by the steps after it, so waitFor has to come
    // before any step that clicks in a dialog.
    HWND dialog = nullptr;
    const auto waitFor = [&](const std::u16string& title) {
        // The title is captured by copy because the step runs after waitFor has returned, when a
        // reference to its parameter would be dangling.
        return [&, title] {
            dialog = GetForegroundWindow();
            if (dialog == nullptr || WindowText(dialog) != title)
                return false;
            Focus(dialog);
            return true;
        };
    };
    // The text row: untick "ash" in the category dialog.
    Script::Run({[&] { return rightClick(1); }, chooseFirst, waitFor(u"Filter by category"),
                 [&] {
                     HWND list = ChildWithText(dialog, u"UIListView");
                     RECT row{};
                     row.left = LVIR_BOUNDS;
                     SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)); // oak, ash, elm
                     // The check box lies at the left edge of the row, so the click goes 8 pixels
                     // in from there and to the middle of its height.
                     Click(list, row.left + 8, (row.top + row.bottom) / 2);
                     return true;
                 },
                 [&] {
                     HWND list = ChildWithText(dialog, u"UIListView");
                     // Bits 12 to 15 hold the number of the state image, where 1 is an unticked
                     // box and 2 a ticked one. This step holds the script back until the click has
                     // taken effect, before the dialog is confirmed.
                     return (SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK) >> 12) == 1;
                 },
                 [&] {
                     Click(ChildWithText(dialog, u"Filter"), 10, 8);
                     return true;
                 }});
    ASSERT_TRUE(PumpAlertably([] { return Script::Done(); }));
    // Waits for both conditions, since the script can be done while the update it caused is still
    // to run.
    ASSERT_TRUE(PumpAlertably([&] { return m_window->GetGroups().size() == 2 && !m_window->IsRefreshPending(); }));
    EXPECT_EQ(m_window->GetGroups()[0].key.ToString(), "oak");
    EXPECT_EQ(m_window->GetGroups()[1].key.ToString(), "elm");

    // The numeric row: a query in the query dialog.
    Script::Run({[&] { return rightClick(0); }, chooseFirst, waitFor(u"Filter numeric values"),
                 [&] {
                     // The query edit takes the id after the column list's (ids start at 12).
                     SetWindowTextW(GetDlgItem(dialog, 13), u"Height > 2");
                     Click(ChildWithText(dialog, u"Filter"), 10, 8);
                     return true;
                 }});
    ASSERT_TRUE(PumpAlertably([] { return Script::Done(); }));
    ASSERT_TRUE(PumpAlertably([&] { return !m_window->GetNumericFilter().Text.empty(); }));
    ASSERT_TRUE(Updated());
    // Compared with the text of a solver built from the same query, so the check does not depend
    // on whether the solver stores the text exactly as typed.
    EXPECT_EQ(m_window->GetNumericFilter().Text, ZR::Spatial::Shape::RuleSolver("Height > 2").Text);
    // oak keeps 3 and 6, elm 4.
    ASSERT_EQ(m_window->GetGroups().size(), 2u);
    EXPECT_EQ(m_window->GetGroups()[0].rows.size(), 2u);
    // Both filters apply together: the query lets 3, 4, 5 and 6 through, and 5 belongs to the
    // unticked ash, which leaves three samples.
    EXPECT_EQ(m_window->GetStatistics().at("Height").at("Samples"), 3.0);
}

TEST_F(StatisticsWindowXvfb, RowsClickedWithXTestSelectAndTheWindowLooksAsStored) {
    Make();
    std::vector<double> heights, widths;
    std::vector<std::string> species;
    const char* kinds[] = {"oak", "ash", "elm"};
    // The data comes from fixed formulas and not from random numbers, so the window looks the same
    // in every run and can be compared with a stored picture.
    for (int i = 0; i < 300; ++i) {
        heights.push_back(5 + 10 * std::sin(i * 0.37) * std::sin(i * 0.11) + (i % 3) * 4);
        widths.push_back(2 + (i % 7) * 0.5);
        species.push_back(kinds[i % 3]);
    }
    m_window->AddNumericAttribute("Height", "m", heights, 0, 25, 20, 0);
    m_window->AddNumericAttribute("Width", "m", widths, 0, 6, 10, 0);
    m_window->AddCategoryAttribute("Species", Categories(species), CategoryText);
    Focus(m_window->GetHandle());
    const RECT first = RowRect(0), third = RowRect(2);
    ASSERT_GT(first.bottom, first.top);
    Click(List(), 150, (first.top + first.bottom) / 2);
    ASSERT_TRUE(PumpAlertably([&] { return m_window->GetSelectionOrder().size() == 1; }));
    // Skips row 1, so Width stays unselected and the order is Height, then Species. The first
    // click is waited for, as the order depends on it.
    Click(List(), 150, (third.top + third.bottom) / 2, true);
    ASSERT_TRUE(PumpAlertably([&] { return m_window->GetSelectionOrder().size() == 2; }));
    ASSERT_TRUE(Updated());
    EXPECT_EQ(m_window->GetSelectionOrder(), (std::vector<std::string>{"Height", "Species"}));
    Settle();
    m_window->GetCharts()[0].second->Render();
    XSync(m_display, False);
    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(m_window->GetHandle()),
                               Picture("statistics-histogram.png"));

    // The box-plot button, clicked.
    HWND boxButton = m_window->GetCharts()[3].first.GetHandle();
    Click(boxButton, 10, 10);
    ASSERT_TRUE(PumpAlertably([&] { return IsWindowVisible(m_window->GetCharts()[3].second->GetHandle()); }));
    // The charts take turns: showing the box plots has to hide the histogram that was visible
    // before.
    EXPECT_FALSE(IsWindowVisible(m_window->GetCharts()[0].second->GetHandle()));
    Settle();
    m_window->GetCharts()[3].second->Render();
    XSync(m_display, False);
    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(m_window->GetHandle()),
                               Picture("statistics-boxplots.png"));
}

} // namespace
