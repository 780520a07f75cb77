// The six charts of the attribute statistics window and their pointer read-out.

#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/Data/Statistics.h>

#include <Core/StringFormat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace ZR::UI::Components::impl {

namespace {

using Graphics::Canvas::Plotting::impl::DataBox;
using Graphics::Canvas::Plotting::impl::PlotSeriesImpl;
using Series = Core::Ptr<PlotSeriesImpl>;
using View = ZR::Data::Statistics<std::vector<double>::const_iterator>;
using ZR::Data::NanPolicy;
using Point = Geometry::Point2<double>;

// Starting colour that MakeSeries gives to a new series. Each drawing method then calls Colour, so
// this value does not reach the finished charts.
const Geometry::Color4<float> PrimaryColor{0.8f, 0.2f, 0.05f, 1.0f};

// Maps v linearly from [a, b] to slots 0 to 255, clamping values outside the range. With v = 5, a
// = 0 and b = 10, t is 0.5 and 255 * 0.5 = 127.5 floors to slot 127. An empty, reversed or NaN
// range yields slot 0 and avoids a division by zero.
Geometry::Color4<float> ColorAt(const ZR::Data::ColorMap& map, double v, double a, double b) {
    double t = b > a ? (std::clamp(v, a, b) - a) / (b - a) : 0.0;
    // A NaN in v passes through std::clamp unchanged. It has to be replaced here, because
    // converting NaN to an integer is undefined behaviour.
    if (std::isnan(t))
        t = 0.0;
    return map.GetSlot(static_cast<std::int32_t>(std::floor(255.0 * t)));
}

Geometry::Color4<float> WithAlpha(Geometry::Color4<float> color, float alpha) {
    color.a = alpha;
    return color;
}

void Colour(const Series& series, const Geometry::Color4<float>& primary, const Geometry::Color4<float>& secondary) {
    series->SetFillColor(primary);
    series->SetBorderColor(secondary);
}

// Category positions: the first group at 0 for fewer than two groups, else at -(g / 2).
double FirstPosition(std::size_t groups) { return groups < 2 ? 0.0 : -(static_cast<double>(groups) / 2.0); }

// Leaves a margin around the positions that start at FirstPosition and advance by 1. Four groups
// stand at -2, -1, 0 and 1 within the range -3 to 3; a single group stands at 0 within -1.5 to
// 1.5.
void SetCategoryRange(Graphics::Canvas::Plotting::impl::PlotImpl& plot, std::size_t groups, double bottom, double top) {
    const double half = static_cast<double>(groups) / 2.0;
    plot.SetBounds({{-half - 1.0, bottom}, {half + 1.0, top}});
}

// Smallest box around the points of all given series. With no points it stays DataBox::Empty(), so
// the callers use it only after checking that at least one series with points was made.
DataBox BoxOf(const std::vector<Series>& series) {
    DataBox box = DataBox::Empty();
    for (const Series& each : series)
        for (const Point& point : each->Points)
            box.Extend(point);
    return box;
}

// "{}: {:.2f} {}" of the label, the value and the unit.
std::string ReadOut(const std::string& label, double value, const std::string& unit) {
    return Core::StringFormat("%s: %.2f %s", label.c_str(), value, unit.c_str());
}

void Labels(Graphics::Canvas::Plotting::impl::PlotImpl& plot, bool x, bool y) {
    plot.ShowXLabels = x;
    plot.ShowYLabels = y;
}

} // namespace

// Must run before the first AddSeries of a redraw, since ClearSeries would drop series added
// earlier. Callers first rule out the cases that end in DisableChart, so a chart is cleared only
// when new content follows. An index outside m_charts throws through at().
void StatisticsControlImpl::PrepareChart(int index) {
    auto& [button, plot] = m_charts.at(static_cast<std::size_t>(index));
    button->Enable(true);
    plot->GetPlot()->ClearSeries();
}

// Touches the button only. The plot keeps its series until the next PrepareChart for this index.
void StatisticsControlImpl::DisableChart(int index) {
    m_charts.at(static_cast<std::size_t>(index)).first->Enable(false);
}

// Last step of each drawing method, after the series and bounds are set: the point buffer has to
// be refreshed before the repaint that reads it. InvalidateRect only queues that repaint, and
// FALSE leaves the background unerased.
void StatisticsControlImpl::FinishChart(int index) {
    const PlotControl& plot = m_charts.at(static_cast<std::size_t>(index)).second;
    plot->GetPlot()->UpdatePointBuffer();
    InvalidateRect(plot->GetHandle(), nullptr, FALSE);
}

// Creates a series tied to the renderer of the given chart but does not add it to the plot. The
// caller sets kind, colours and points and then calls AddSeries.
Series StatisticsControlImpl::MakeSeries(int chart, const std::string& name) {
    const PlotControl& plot = m_charts.at(static_cast<std::size_t>(chart)).second;
    return Core::MakeObject<PlotSeriesImpl>(plot->GetCanvasRenderer().Get(), name, PrimaryColor, "");
}

// Fills chart 0, the slot DrawCategoryCounts also uses, so whichever of the two runs last decides
// what the chart shows. The axis range comes from the grouped values, while the first series may
// hold all values stored under the name.
void StatisticsControlImpl::DrawHistogram(const std::string& name) {
    const auto values = m_numericValues.find(name);
    if (values == m_numericValues.end())
        return DisableChart(0);
    // Series in first-seen order: all values under the name, then one per group (a single
    // group is keyed by the name itself and replaces the full series).
    std::vector<std::pair<std::string, std::vector<double>>> data{{name, values->second}};
    std::vector<double> all;
    for (const RowGroup& group : m_groups) {
        std::vector<double> part = GroupValues(group, name);
        // The copy into the pooled list has to come before part is moved into data below, as a
        // moved-from vector no longer has dependable contents.
        all.insert(all.end(), part.begin(), part.end());
        const std::string key = group.key.ToString();
        // A linear search instead of a map keeps the first-seen order, which also decides the
        // colour index. A key that occurs again replaces the values stored under it and keeps its
        // place.
        auto at = std::find_if(data.begin(), data.end(), [&](const auto& entry) { return entry.first == key; });
        if (at != data.end())
            at->second = std::move(part);
        else
            data.emplace_back(key, std::move(part));
    }
    // The view works on iterators into the pooled list, so that list must not change while the
    // view is in use.
    const View every(all.begin(), all.end(), NanPolicy::Skip);
    const double minimum = every.Minimum(), maximum = every.Maximum();
    // The subscript creates a default entry the first time a name is drawn. The limits are stored
    // even when the chart is then disabled; the bin count is read from the same entry further
    // down.
    auto& settings = m_histogramSettings[name];
    settings.minimum = minimum;
    settings.maximum = maximum;
    // Written as a negation so that NaN limits are caught as well: each comparison with NaN is
    // false, which a plain test for minimum > maximum would let through.
    if (!(minimum <= maximum))
        return DisableChart(0); // no value passed the filters
    PrepareChart(0);
    auto& plot = *m_charts[0].second->GetPlot();
    const ZR::Data::ColorMap light(ZR::Data::ColorMapType::Light);
    const bool single = m_groups.size() < 2;
    int c = 0;
    for (const auto& [seriesName, seriesValues] : data) {
        const View view(seriesValues.begin(), seriesValues.end(), NanPolicy::Skip);
        // Each series gets the same limits and bin count, so the bins line up and their fractions
        // can be compared between groups.
        const auto bins = view.HistogramFractions(minimum, maximum, settings.bins);
        // The outline rises from zero at the left limit and drops back to zero at the right one.
        // With edges 0, 5, 10 and fractions 0.4 and 0.6 the points are (0, 0), (0, 0.4), (5, 0.6),
        // (10, 0.6) and (10, 0).
        std::vector<Point> points{{minimum, 0.0}};
        for (const auto& bin : bins)
            points.push_back({bin.lowerEdge, bin.fraction});
        if (!bins.empty())
            points.push_back({bins.back().upperEdge, bins.back().fraction});
        points.push_back({maximum, 0.0});
        Series series = MakeSeries(0, seriesName);
        series->SetKind(Graphics::Canvas::Plotting::impl::PlotSeriesPolygon);
        // A single group takes the colour of its attribute. Several groups step through 18 colours
        // of the map, and the nineteenth series (c = 18) starts again with the first colour.
        Geometry::Color4<float> secondary;
        if (single)
            secondary = WithAlpha(m_dark ? AttributeTextColor(name) : AttributeColor(name), 1.0f);
        else
            secondary = WithAlpha(ColorAt(light, c % 18, 0, 17), 1.0f);
        // The half-transparent fill lets overlapping groups show through each other, while the
        // opaque border keeps each outline readable.
        Colour(series, WithAlpha(secondary, 0.5f), secondary);
        series->Tag = std::to_string(GetRowOf(name));
        series->AddPoints(points);
        // The local pointer is released at the end of this pass, so from then on the series
        // depends on the reference held by the plot.
        plot.AddSeries(series.GetRaw());
        ++c;
    }
    const std::string& unit = m_units[name];
    plot.SetAxisTitles(unit.empty() ? name : Core::StringFormat("%s [%s]", name.c_str(), unit.c_str()),
                       m_texts.Translate("Probability"));
    plot.SetUnits(unit, "%");
    plot.SetBounds({{minimum, 0.0}, {maximum, 1.0}});
    Labels(plot, true, true);
    FinishChart(0);
}

// Shows the number of rows per group as bars in chart 0. Groups of 3 and 5 rows give the points
// (-1, 3) and (0, 5), an x range of -2 to 2 and a y range of 0 to 6.
void StatisticsControlImpl::DrawCategoryCounts(const std::string& name) {
    if (m_groups.empty())
        return DisableChart(0);
    PrepareChart(0);
    auto& plot = *m_charts[0].second->GetPlot();
    Series series = MakeSeries(0, m_texts.Translate("Histogram"));
    series->SetKind(Graphics::Canvas::Plotting::impl::PlotSeriesBars);
    Colour(series, AttributeColor(name), AttributeTextColor(name));
    series->Tag = std::to_string(GetRowOf(name));
    double x = FirstPosition(m_groups.size()), top = 0.0;
    for (const RowGroup& group : m_groups) {
        const Point point{x, static_cast<double>(group.rows.size())};
        series->AddPoints({point});
        // Labels are looked up by the exact point, so the same Point value must go to AddPoints
        // and SetPointLabel. OnChartMouseMove reads the label back for the pointer text.
        series->SetPointLabel(point, CategoryLabel(name, group.key.ToString()));
        top = std::max(top, point.y);
        x += 1.0;
    }
    plot.AddSeries(series.GetRaw());
    plot.SetAxisTitles(name, m_texts.Translate("Count"));
    plot.SetUnits("", "");
    SetCategoryRange(plot, m_groups.size(), 0.0, top + 1.0);
    // The x positions are mere slots without meaning as numbers, so their labels are hidden and
    // the category is shown through the point labels.
    Labels(plot, false, true);
    FinishChart(0);
}

void StatisticsControlImpl::DrawCategorySums(const std::vector<std::string>& numeric,
                                             const std::string& textAttribute) {
    DrawCategoryValues(1, numeric, textAttribute, false);
}

void StatisticsControlImpl::DrawCategoryMeans(const std::vector<std::string>& numeric,
                                              const std::string& textAttribute) {
    DrawCategoryValues(2, numeric, textAttribute, true);
}

// Shared body of the sum chart (index 1) and the mean chart (index 2). Each attribute becomes one
// bar series with one point per group; means selects what the bar height stands for.
void StatisticsControlImpl::DrawCategoryValues(int index, const std::vector<std::string>& numeric,
                                               const std::string& textAttribute, bool means) {
    if (m_groups.empty())
        return DisableChart(index);
    PrepareChart(index);
    auto& plot = *m_charts[static_cast<std::size_t>(index)].second->GetPlot();
    double top = 0.0;
    for (const std::string& a : numeric) {
        Series series = MakeSeries(index, a);
        series->SetKind(Graphics::Canvas::Plotting::impl::PlotSeriesBars);
        Colour(series, AttributeColor(a), AttributeTextColor(a));
        series->Tag = std::to_string(GetRowOf(a));
        series->Group = GetRowOf(a);
        // Restarts for each attribute, so a group has the same x in all series. The Group number
        // set above tells apart the attributes that share a position.
        double x = FirstPosition(m_groups.size());
        for (const RowGroup& group : m_groups) {
            const std::vector<double> values = GroupValues(group, a);
            const View view(values.begin(), values.end(), NanPolicy::Skip);
            // NaN entries are skipped in both figures, so they do not dilute the mean. A group
            // without values gets a mean of 0 instead of 0 / 0, and keeps its slot on the axis.
            const double sum = view.Sum(), count = view.Count();
            const Point point{x, means ? (count != 0.0 ? sum / count : 0.0) : sum};
            series->AddPoints({point});
            series->SetPointLabel(point, CategoryLabel(textAttribute, group.key.ToString()));
            top = std::max(top, point.y);
            x += 1.0;
        }
        plot.AddSeries(series.GetRaw());
    }
    plot.SetAxisTitles(textAttribute, m_texts.Translate(means ? "Mean" : "Sum"));
    plot.SetUnits("", "");
    SetCategoryRange(plot, m_groups.size(), 0.0, top + 1.0);
    Labels(plot, false, true);
    FinishChart(index);
}

// Builds each attribute's box plot from five parallel series with one point per group: box,
// median, minimum, maximum and whiskers. They share colours, Tag and Group, so they belong to one
// attribute.
void StatisticsControlImpl::DrawBoxPlots(const std::vector<std::string>& numeric, const std::string& textAttribute) {
    if (m_groups.empty())
        return DisableChart(3);
    PrepareChart(3);
    auto& plot = *m_charts[3].second->GetPlot();
    // Start values that the first group replaces. The upper one is -DBL_MAX because DBL_MIN is the
    // smallest positive normal number, not the most negative one.
    double low = DBL_MAX, high = -DBL_MAX;
    using namespace Graphics::Canvas::Plotting::impl;
    for (const std::string& a : numeric) {
        Series box = MakeSeries(3, a), median = MakeSeries(3, a), minimum = MakeSeries(3, a),
               maximum = MakeSeries(3, a), whiskers = MakeSeries(3, a);
        const std::pair<Series*, std::int32_t> kinds[] = {{&box, PlotSeriesRangeBars},
                                                          {&median, PlotSeriesLevelLines},
                                                          {&minimum, PlotSeriesLevelLines},
                                                          {&maximum, PlotSeriesLevelLines},
                                                          {&whiskers, PlotSeriesRangeLines}};
        for (const auto& [series, kind] : kinds) {
            (*series)->SetKind(kind);
            Colour(*series, AttributeColor(a), AttributeTextColor(a));
            (*series)->Tag = std::to_string(GetRowOf(a));
            (*series)->Group = GetRowOf(a);
            // Only the box takes part in picking, as the legend shows only the box.
            (*series)->SetInteractive(series == &box);
            (*series)->SetShowInLegend(series == &box);
        }
        Graphics::StrokeStyle whisker;
        whisker.miterLimit = 10.0f;
        whiskers->SetStrokeStyle(whisker);
        double x = FirstPosition(m_groups.size());
        for (const RowGroup& group : m_groups) {
            const std::vector<double> values = GroupValues(group, a);
            const View view(values.begin(), values.end(), NanPolicy::Skip);
            const std::string label = CategoryLabel(textAttribute, group.key.ToString());
            // All five quantiles start as NaN, so a group without numbers is recognised by the
            // valid test below.
            double q0 = std::numeric_limits<double>::quiet_NaN(), q1 = q0, q2 = q0, q3 = q0, q4 = q0;
            if (view.Count() > 0) {
                q0 = view.Percentile(0.0);
                q1 = view.Percentile(0.25);
                q2 = view.Percentile(0.5);
                q3 = view.Percentile(0.75);
                q4 = view.Percentile(1.0);
            }
            const bool valid = !std::isnan(q0) && !std::isnan(q4);
            // Puts a group without numbers at height 0 in each series, which keeps the groups
            // aligned. That 0 also counts towards low and high.
            const auto at = [&](double y) { return Point{x, valid ? y : 0.0}; };
            // The box is stored as its centre plus half its height, the whiskers as the minimum
            // plus the full span. Quantiles 1, 2, 3, 6, 9 give a box at 4 with extra value 2 and
            // whiskers at 1 with extra value 8; the median stays at 3, apart from the box centre.
            const Point boxPoint = at(q1 + (q3 - q1) / 2.0), medianPoint = at(q2), minimumPoint = at(q0),
                        maximumPoint = at(q4), whiskerPoint = at(q0);
            box->AddPoints({boxPoint});
            // Extra values are keyed by the point itself, so the key must equal the point just
            // added.
            box->ExtraValues[boxPoint] = valid ? (q3 - q1) / 2.0 : 0.0;
            median->AddPoints({medianPoint});
            minimum->AddPoints({minimumPoint});
            maximum->AddPoints({maximumPoint});
            whiskers->AddPoints({whiskerPoint});
            whiskers->ExtraValues[whiskerPoint] = valid ? q4 - q0 : 0.0;
            for (const auto& [series, point] : {std::pair{&box, boxPoint}, std::pair{&median, medianPoint},
                                                std::pair{&minimum, minimumPoint}, std::pair{&maximum, maximumPoint}})
                (*series)->SetPointLabel(point, label);
            low = std::min(low, minimumPoint.y);
            high = std::max(high, maximumPoint.y);
            x += 1.0;
        }
        // The median is added last, after the box whose area it crosses. The order here differs
        // from the declaration order on purpose of the list, not of the data.
        for (Series* series : {&minimum, &whiskers, &box, &maximum, &median})
            plot.AddSeries(series->GetRaw());
    }
    plot.SetAxisTitles(numeric.empty() ? std::string() : numeric[0], m_texts.Translate("Stats"));
    plot.SetUnits("", "");
    SetCategoryRange(plot, m_groups.size(), low - 1.0, high + 1.0);
    Labels(plot, false, true);
    FinishChart(3);
}

// The order of selection assigns the roles: the first attribute is x, the second y, and a third,
// if selected, splits the points into coloured bins. A selected text or date attribute disables
// the chart.
void StatisticsControlImpl::DrawScatter() {
    std::vector<std::string> order;
    for (const std::string& name : m_selectionOrder)
        if (IsKnown(name))
            order.push_back(name);
    if (!m_text.empty() || !m_dateTime.empty() || m_numeric.size() < 2 || order.size() < 2)
        return DisableChart(4);
    // The lists are paired by index, so entry i of each must come from the same row. That is why
    // non-finite values are dropped only when the pairs are formed.
    const std::vector<double> xs = FilteredValues(order[0]), ys = FilteredValues(order[1]);
    std::vector<Series> made;
    const auto finite = [](double x, double y) { return std::isfinite(x) && std::isfinite(y); };
    if (order.size() == 2) {
        Series series = MakeSeries(4, m_texts.Translate("Values"));
        series->SetKind(Graphics::Canvas::Plotting::impl::PlotSeriesPoints);
        series->SetPointSize(7.0f);
        Colour(series, {0.3f, 0.8f, 0.1f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
        std::vector<Point> points;
        for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i)
            if (finite(xs[i], ys[i]))
                points.push_back({xs[i], ys[i]});
        series->AddPoints(points);
        if (!points.empty())
            made.push_back(series);
    } else if (order.size() == 3) {
        const std::vector<double> zs = FilteredValues(order[2]);
        const View view(zs.begin(), zs.end(), NanPolicy::Skip);
        const double zmin = view.Minimum(), zmax = view.Maximum();
        // At most ten bins, and no more than there are distinct values: three distinct values give
        // three bins.
        const int k = static_cast<int>(std::min(view.DistinctCount(), 10.0));
        const ZR::Data::ColorMap viridis(ZR::Data::ColorMapType::Viridis);
        // Every object of the three lists, whatever the NaNs of the third.
        const std::size_t n = std::min({xs.size(), ys.size(), zs.size()});
        for (const auto& bin : view.HistogramWithValues(zmin, zmax, k)) {
            // The count in the name covers the values of the third attribute. It can exceed the
            // number of points drawn, which also need a finite x and y.
            Series series = MakeSeries(4, Core::StringFormat("[%.2f - %.2f] (%d) %s", bin.lowerEdge, bin.upperEdge,
                                                             bin.count, order[2].c_str()));
            series->SetKind(Graphics::Canvas::Plotting::impl::PlotSeriesPoints);
            series->SetPointSize(7.0f);
            const View binView(bin.values.begin(), bin.values.end(), NanPolicy::Keep);
            const double mean = binView.Count() != 0.0 ? binView.Sum() / binView.Count() : 0.0;
            Colour(series, ColorAt(viridis, mean, zmin, zmax), {0.0f, 0.0f, 0.0f, 1.0f});
            std::vector<Point> points;
            // Goes back to the rows by index, since the values of a bin do not tell which x and y
            // belong to them. Bins are half-open except the last: with edges 0, 5 and 10, a value
            // of 5 falls into the second bin, and so does 10. A NaN third value fails the first
            // comparison.
            for (std::size_t i = 0; i < n; ++i)
                if (bin.lowerEdge <= zs[i] && (zs[i] < bin.upperEdge || bin.upperEdge == zmax) && finite(xs[i], ys[i]))
                    points.push_back({xs[i], ys[i]});
            if (points.empty())
                continue;
            series->AddPoints(points);
            made.push_back(series);
        }
    }
    if (made.empty())
        return DisableChart(4); // nothing to draw (more than three attributes, or no values)
    PrepareChart(4);
    const PlotControl& control = m_charts[4].second;
    auto& plot = *control->GetPlot();
    // Only the three-attribute case has the long bin names, so only it reserves the extra width.
    if (order.size() == 3)
        plot.SetReservedWidth(200.0f);
    for (const Series& series : made)
        plot.AddSeries(series.GetRaw());
    plot.SetDirect3DPoints(false);
    control->WheelZoomsBothAxes = true;
    control->PanBothAxes = true;
    plot.SetAxisTitles(order[0], order[1]);
    plot.SetUnits("", "");
    plot.SetBounds(BoxOf(made));
    Labels(plot, true, true);
    FinishChart(4);
}

// Draws one line per pair of attribute and group. Without groups, or with an unknown date column,
// no series gets points and the chart is disabled.
void StatisticsControlImpl::DrawTimeSeries(const std::vector<std::string>& numeric, const std::string& dateAttribute) {
    const ZR::Data::ColorMap map(m_dark ? ZR::Data::ColorMapType::Light : ZR::Data::ColorMapType::LightAlternative);
    const auto dateColumn = m_columnOf.find(dateAttribute);
    std::vector<Series> made;
    const double scale = static_cast<double>(numeric.size() * m_groups.size());
    int i = 0;
    for (const std::string& a : numeric) {
        const auto column = m_columnOf.find(a);
        for (const RowGroup& group : m_groups) {
            const bool single = m_groups.size() == 1;
            Series series =
                MakeSeries(5, single ? a : Core::StringFormat("%s_%s", group.key.ToString().c_str(), a.c_str()));
            series->SetKind(Graphics::Canvas::Plotting::impl::PlotSeriesPolyline);
            series->SetPointSize(4.0f);
            series->SetLineWidth(4.0f);
            if (single) {
                Colour(series, AttributeColor(a), m_dark ? AttributeTextColor(a) : AttributeColor(a));
            } else {
                // The index counts all pairs, including those without points, so a pair's colour
                // does not depend on whether others have data. With two attributes and two groups,
                // i = 1 gives t = 0.25 and slot 63.
                const auto color = ColorAt(map, i, 0, scale);
                Colour(series, color, color);
            }
            series->Tag = std::to_string(GetRowOf(a));
            std::vector<Point> points;
            // A row is skipped unless both columns exist, both cells can be read and the value is
            // numeric and finite. The column checks come first because the iterators are
            // dereferenced right after them.
            for (const auto& row : group.rows) {
                ::Data::Variant cell, when;
                if (column == m_columnOf.end() || dateColumn == m_columnOf.end() ||
                    !row->GetValueAt(column->second, &cell, nullptr) ||
                    !row->GetValueAt(dateColumn->second, &when, nullptr) || !cell.IsNumeric())
                    continue;
                const double value = cell.ToDouble();
                if (!std::isfinite(value))
                    continue;
                try {
                    const ::Data::DateTime time = ::Data::DateTime::FromIso8601(when.ToString());
                    // The time axis reads whole POSIX seconds.
                    const std::int64_t ms = time.GetPosixMilliseconds();
                    // Rounds down also before 1970, where integer division would round towards
                    // zero: -1500 ms gives -1 with remainder -500 and so -2, while -2000 ms has no
                    // remainder and stays -2.
                    const std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
                    points.push_back({static_cast<double>(seconds), value});
                } catch (const std::exception&) {
                    // A text that is no date-time has no place on the time axis.
                }
            }
            ++i;
            if (points.empty())
                continue;
            series->AddPoints(points);
            made.push_back(series);
        }
    }
    if (made.empty())
        return DisableChart(5);
    PrepareChart(5);
    auto& plot = *m_charts[5].second->GetPlot();
    for (const Series& series : made)
        plot.AddSeries(series.GetRaw());
    // Makes the x axis read its values as times, which fits the whole seconds stored in the
    // points.
    plot.TimeAxisX = true;
    plot.SetAxisTitles(dateAttribute, m_texts.Translate("Values"));
    plot.SetUnits("", "");
    plot.SetBounds(BoxOf(made));
    Labels(plot, true, true);
    FinishChart(5);
}

// Updates the read-out for a pointer position in device pixels. A point within the tolerances
// wins; otherwise showAlways decides whether the cursor's own coordinates are shown. It returns
// true on each path.
bool StatisticsControlImpl::OnChartMouseMove(const PlotControl& control, int x, int y, bool showAlways,
                                             double toleranceX, double toleranceY) {
    // Converts pixels to units of 1/96 inch in whole numbers: at 144 dpi, x = 300 becomes 200. The
    // lower limit of 1 prevents a division by zero.
    const int dpi = std::max(1, control->GetDpi());
    const float px = static_cast<float>(x * 96 / dpi), py = static_cast<float>(y * 96 / dpi);
    auto& plot = *control->GetPlot();
    // Runs before the area test, so the marker of the previous position also goes when the pointer
    // leaves the plot area.
    plot.ClearMarkers();
    if (!plot.IsInPlotArea(px, py)) {
        plot.ClearInformationText();
    } else {
        const Point cursor = plot.ScreenToData(px, py);
        const auto found = plot.FindNearestPoint(cursor.x, cursor.y, toleranceX, toleranceY);
        const std::string& unit = plot.GetUnit(1);
        if (found) {
            const auto& [series, point] = *found;
            // Category points carry a label. Other points show their x without decimals, which on
            // the time chart is the number of POSIX seconds.
            const std::string label = series->HasPointLabel(point) ? series->GetPointLabel(point)
                                                                   : std::to_string(static_cast<long long>(point.x));
            plot.SetInformationText(ReadOut(label, point.y, unit));
            plot.AddMarker({point, point});
        } else if (showAlways) {
            plot.SetInformationText(ReadOut(std::to_string(static_cast<long long>(cursor.x)), cursor.y, unit));
        }
    }
    InvalidateRect(control->GetHandle(), nullptr, FALSE);
    return true;
}

} // namespace ZR::UI::Components::impl
