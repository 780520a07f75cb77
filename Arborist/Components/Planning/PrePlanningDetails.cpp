/*
 * Computes the risk features of one power line span and opens the windows that show them or the
 * statistics of a map layer. ShowSpanDetails picks the path: kind 0 runs GetSpanFeatures, which
 * collects layers through CreateSpanFeatures and leaves the yearly estimate to a worker thread,
 * while the other kinds gather objects near the selected spans and pass them to
 * OnOpenLayerStatistics. That method finds the layer through its objects but charts the layer's
 * selection, so code that fills a table for it must also select the rows.
 */
#include <Arb/Components/PrePlanningComponent.h>

#include <Arb/Controls/SpanStatistics.h>
#include <Core/Utf.h>
#include <Outside/User/User.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Platform/PerformanceScope.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/Keys.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace Arb::Components::impl {

namespace {

constexpr const char* SourceFile = "Components/PrePlanningComponent";
// GetThreadWorker is asked for the worker by this name, so each estimation has to use the same one
// to queue behind the others.
constexpr const char* WorkerName = "Planning background worker";

using Risk = ZR::Spatial::Shape::ShapeLayer;

// Only A to Z are folded, byte by byte, so the locale plays no part and letters outside ASCII must
// match exactly: "COST" equals "Cost", while "Š" and "š" differ. The size test comes first because
// std::equal is given no end for b.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

Risk Wrapped(MapUIComponentBaseImpl::ShapeLayer* layer) { return Risk(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer)); }

ZR::Spatial::Shape::ShapeObject Wrapped(ZR::Interfaces::IShapeObject* shape) {
    return ZR::Spatial::Shape::ShapeObject(shape);
}

// The texts of a schema entry, empty when it has none.
std::string SchemaText(const char* text) { return text != nullptr ? text : ""; }

// The record carries the name of OnOpenLayerStatistics, but its line is the one in this helper, so
// the text is what tells the failed checks apart. Callers rely on the call not returning.
[[noreturn]] void Fail(const std::string& text) {
    Platform::Logger::Fatal("Arb::Components::impl::PrePlanningComponentImpl::OnOpenLayerStatistics", SourceFile,
                            __LINE__, text, Platform::Logger::StackTrace::Omitted);
}

} // namespace

// ---- the span's features

Tarsel::Modules::Assessment::Risk::SpanFeatures PrePlanningComponentImpl::CreateSpanFeatures(FindingShape& span) {
    // The power line is an input of the features, so a missing one ends the call with an exception
    // before any layer is read.
    if (!SelectedPowerline)
        throw std::runtime_error("Powerline is not selected!");
    Risk high, mid;
    std::vector<Risk> restrictions, cadastre, clearances, costs;
    const auto drawing = GetShapeDrawing();
    for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i) {
        // The features are taken from the shape model's layers only, as the risk estimate reads them.
        auto* layer = ZR::Spatial::Shape::AsMemoryLayer(drawing->GetLayerAt(i).GetRaw());
        // A layer that is no memory layer, or that has no name, leaves name null and is passed
        // over.
        const char* name = layer != nullptr ? layer->GetName() : nullptr;
        if (name == nullptr)
            continue;
        // For each vegetation key the first matching layer wins: the IsEmpty test keeps a second
        // layer of that name from replacing it. The four names further down collect each match in
        // a list.
        if (high.IsEmpty() && EqualsIgnoringAsciiCase(name, Tarsel::Keys::RiskHighVeg()))
            high = Wrapped(layer);
        else if (mid.IsEmpty() && EqualsIgnoringAsciiCase(name, Tarsel::Keys::RiskMidVeg()))
            mid = Wrapped(layer);
        else if (EqualsIgnoringAsciiCase(name, "Restriction"))
            restrictions.push_back(Wrapped(layer));
        else if (EqualsIgnoringAsciiCase(name, "LandCadastre"))
            cadastre.push_back(Wrapped(layer));
        else if (EqualsIgnoringAsciiCase(name, "Clearances"))
            clearances.push_back(Wrapped(layer));
        else if (EqualsIgnoringAsciiCase(name, "Cost"))
            costs.push_back(Wrapped(layer));
    }
    // A package without a risk layer estimates nothing for it.
    if (high.IsEmpty())
        high = Wrapped(Core::MakeObject<ShapeLayer>(3).GetRaw());
    // The feature call thus gets a layer in both vegetation places even when the drawing has none.
    // The temporary lives until the end of the full expression, so its raw pointer is still valid
    // while Wrapped builds the handle.
    if (mid.IsEmpty())
        mid = Wrapped(Core::MakeObject<ShapeLayer>(3).GetRaw());
    // Cadastre layers travel in the restriction list, behind the restrictions: {A, B} and cadastre
    // {C} are passed on as {A, B, C}.
    restrictions.insert(restrictions.end(), cadastre.begin(), cadastre.end());
    return Tarsel::Modules::Assessment::Risk::CreateSpanFeatures(ReadOuterRadius(), Wrapped(SelectedPowerline.GetRaw()),
                                                                 Wrapped(&span), high, mid, restrictions, clearances,
                                                                 costs);
}

// Builds the features on the calling thread, has the worker compute the yearly part and waits for
// it. The caller gets either estimated features or an exception, be it for a null span, a missing
// power line or a failed or cancelled task.
Tarsel::Modules::Assessment::Risk::SpanFeatures
PrePlanningComponentImpl::GetSpanFeatures(const ZR::Spatial::Shape::ShapeObject& span) {
    if (span.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ShapeObject>());
    ZR::Interfaces::IShapeObject* shape = span.GetInterface().GetRaw();
    // The destructor hides the status on each way out, including the exceptions from
    // CreateSpanFeatures and from the failure check below. It is in place before the status is
    // shown, so nothing can throw between the two.
    struct HideStatus {
        PrePlanningComponentImpl* Component;
        ~HideStatus() { Component->HidePlanningStatus(); }
    } hide{this};
    ShowPlanningStatus("📆📈 Izvajam izračune...");
    const Tarsel::Modules::Assessment::Risk::SpanFeatures features = CreateSpanFeatures(*shape);
    // One worker for every estimation: they never run side by side, and the features are not
    // touched here until it is done.
    const auto task = Platform::Threading::GetThreadWorker(WorkerName)->PostVoid([features] {
        // The scope object lives as long as the lambda body, so it spans the estimation itself and
        // not the time the task spent waiting for the worker.
        const Platform::Logger::PerformanceScope scope(
            "EstimateSpanFeatures",
            "Arb::Components::impl::PrePlanningComponentImpl::GetSpanFeatures::<lambda_1>::operator ()", SourceFile,
            __LINE__);
        features->ComputeYearlyFeatures();
    });
    task.WaitAlertable(false);
    // Findings are never built from half-estimated features.
    if (task.IsFailed() || task.IsCancelled()) {
        // With an empty message the text falls back to the cancellation wording, so the exception
        // still names a reason.
        const std::string reason = task.GetErrorMessage();
        throw std::runtime_error("The span's risk features could not be estimated: " +
                                 (reason.empty() ? std::string("the estimation was cancelled") : reason));
    }
    return features;
}

// ---- the detail windows

void PrePlanningComponentImpl::ShowSpanDetails(int kind, ObjectPtr span) {
    // Kind 0 shows the risk features of one span, kinds 1 and 2 the high and mid vegetation, and
    // any other value the restrictions. The span argument counts for kind 0 alone; the rest work
    // from the selected spans.
    const auto error = [this](const std::string& text) { ShowMessage(text, "Napaka", MB_OK | MB_ICONERROR, true); };
    const auto openStats = [this](const ObjectPtr& chosen) {
        const auto features = GetSpanFeatures(Wrapped(chosen.GetRaw()));
        // When SpanStatsDialog is set it receives the features in place of the built-in dialog.
        if (SpanStatsDialog)
            SpanStatsDialog(features);
        else
            Arb::Controls::ShowSpanStatsDialog(GetModuleInstance().GetPtr(), GetParentControl(),
                                               GetGraphicsInfrastructure(), GetGraphicsDevice(), features);
    };
    // A span given by the caller needs no selection, so this case is settled before the selection
    // checks.
    if (kind == 0 && span) {
        openStats(span);
        return;
    }
    if (!SelectedPowerlineSpans || SelectedPowerlineSpans->GetSelectedShapeObjectCount() == 0) {
        error("Izbrana ni nobena razpetina");
        return;
    }
    const std::vector<ShapeObject*> selected = SelectedPowerlineSpans->GetSelectedShapeObjects();
    if (selected.empty() || selected.front() == nullptr) {
        error("Izbrana ni nobena razpetina!");
        return;
    }
    if (kind == 0) {
        openStats(ObjectPtr(selected.front()));
        return;
    }
    // Line label "L1" and span label "12-13" give "L1 - 12-13", which kind 1 extends to "L1 -
    // 12-13 Visoka vegetacija". With several spans selected, the title names the first.
    const std::string prefix = (SelectedPowerline ? SelectedPowerline->GetLabelText() : std::string()) + " - " +
                               selected.front()->GetLabelText();
    if (kind == 1 || kind == 2) {
        const bool high = kind == 1;
        const Objects objects =
            GetLayerObjectsNearSpans(high ? Tarsel::Keys::RiskHighVeg() : Tarsel::Keys::RiskMidVeg());
        // An empty list is caught here with a message for the user, because OnOpenLayerStatistics
        // treats one as fatal.
        if (objects.empty()) {
            error(high ? "Na izbrani razpetini ni podatkov o visoki vegetaciji!"
                       : "Na izbrani razpetini ni podatkov o srednji vegetaciji!");
            return;
        }
        OnOpenLayerStatistics(prefix + (high ? " Visoka vegetacija" : " Srednja vegetacija"), objects);
        return;
    }
    // The restrictions inside the span buffers, one row each.
    const LayerPtr table = Core::MakeObject<ShapeLayer>(0);
    // OnOpenLayerStatistics demands objects of a single layer, while restrictions may be spread
    // over several. Copying them into one temporary table meets that demand, and "Vir omejitve"
    // keeps the name of the layer each came from.
    table->AddHeaderObject("Vir omejitve", ZR::Api::Spatial::AttributeTypes::String);
    table->AddHeaderObject("Naziv omejitve", ZR::Api::Spatial::AttributeTypes::String);
    table->AddHeaderObject("Površina", ZR::Api::Spatial::AttributeTypes::Double);
    {
        // The insertion scope ends with this block, before the rows are counted and charted.
        const ShapeInsertionScope insertion(*table);
        const auto drawing = GetShapeDrawing();
        for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i) {
            // Layers are chosen by kind here, not by name; one without the IShapeLayer3 interface
            // yields null and is skipped.
            auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(drawing->GetLayerAt(i).GetRaw());
            const char* kindText = layer != nullptr ? layer->GetLayerKind() : nullptr;
            if (kindText == nullptr || !EqualsIgnoringAsciiCase(kindText, "Restriction"))
                continue;
            const std::string source = layer->GetName() != nullptr ? layer->GetName() : "";
            for (const ObjectPtr& object : GetLayerObjectsNearSpans(source)) {
                // An object near the spans becomes a row only if it is also selected in its own
                // layer.
                if (!layer->IsShapeObjectSelected(object.GetRaw()))
                    continue;
                ShapeObject* row = table->InsertShapeObject();
                // The row must be selected, since the statistics are drawn from the table's
                // selection and not from the list passed along.
                table->SelectShapeObject(row, false);
                // Other geometry types get 0.0, so the area column is filled in each row.
                const double area = object->GetGeometryType() == 3 ? object->GetArea() : 0.0;
                row->SetAttributeValue(table->GetHeaderObject("Površina"), ::Data::Variant(area), false);
                row->SetAttributeValue(table->GetHeaderObject("Vir omejitve"), ::Data::Variant::FromString(source),
                                       false);
                row->SetAttributeValue(table->GetHeaderObject("Naziv omejitve"),
                                       ::Data::Variant::FromString(object->GetLabelText()), false);
            }
        }
    }
    if (table->GetShapeObjectCount() == 0) {
        error("Na izbrani razpetini ni podatkov o omejitvah!");
        return;
    }
    Objects rows;
    // A single restriction passes the empty check above but not the minimum of two selected
    // objects in OnOpenLayerStatistics, so the user then gets that message and no window.
    for (std::int32_t i = 0; i < table->GetShapeObjectCount(); ++i)
        rows.emplace_back(table->GetShapeObjectAt(static_cast<std::uint64_t>(i)));
    OnOpenLayerStatistics(prefix + " Omejitve", rows);
}

// ---- the layer statistics window

void PrePlanningComponentImpl::OnOpenLayerStatistics(const std::string& title, const Objects& objects) {
    // An empty list or mixed layers count as programming errors and end in Fail, whereas too small
    // a selection is up to the user and gets a message.
    if (objects.empty())
        Fail("Shape list must not be empty!");
    ShapeLayer* layer = objects.front()->GetLayer();
    for (const ObjectPtr& object : objects)
        if (object->GetLayer() != layer)
            Fail("Not all shapes belong to the same layer. All shapes must be from the same layer!");
    // Objects that all lack a layer pass the loop, since null equals null, so this case needs its
    // own test.
    if (layer == nullptr)
        Fail("Not all shapes belong to the same layer. All shapes must be from the same layer!");
    const std::vector<ShapeObject*> selected = layer->GetSelectedShapeObjects();
    // Past this check there are at least two shapes, which the minimum and maximum search below
    // relies on: it dereferences its results without testing for an empty range.
    if (selected.size() < 2) {
        ShowMessage("Za statistično analizo morate izbrati vsaj dva geometrijska objekta!\nTo storite kar z izborom "
                    "razpetine ali pa s pritiskom na Naloženi objekti v seznamu.",
                    "Napaka", MB_OK | MB_ICONINFORMATION, true);
        return;
    }
    // The selection in layer order.
    std::vector<std::pair<std::int64_t, ShapeObject*>> ordered;
    // Each shape is paired with its position so that the sort compares plain numbers: shapes at 7,
    // 2 and 5 come out as 2, 5, 7. The values and indices of the attribute charts follow this
    // order.
    for (ShapeObject* shape : selected)
        ordered.emplace_back(layer->PositionOf(shape), shape);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    struct HideStatus {
        PrePlanningComponentImpl* Component;
        ~HideStatus() { Component->HidePlanningStatus(); }
    } hide{this};
    ShowPlanningStatus("📊 Izvajam izračune...");
    const Graphics::GraphicsDevice device = GetGraphicsDevice();
    const ZR::UI::Components::StatisticsControl statistics(title, 800, 600, GetGraphicsInfrastructure(), device,
                                                           device.GetImmediateDeviceContext(), "sl");
    if (const UI::Control parent = GetParentControl(); parent) {
        statistics->SetOwner(parent.Get());
        statistics->CenterOver(parent.Get());
    }

    // Each chart goes both into the window and into this record, which is handed to ShowStatistics
    // when that callback is set.
    LayerStatisticsCharts charts;
    // Charts go into the window in the order of the attribute header, the spans' last.
    const auto showCategories = [&statistics](const LayerStatisticsCharts::Categories& chart) {
        // The window wants a count beside the positions: the texts A, B, A are held as A with {0,
        // 2} and B with {1}, and are passed on as A: 2, {0, 2} and B: 1, {1}.
        ZR::UI::Components::impl::StatisticsControlImpl::Categories values;
        for (const auto& [text, positions] : chart.Values)
            values[text] = {static_cast<int>(positions.size()), positions};
        statistics->AddCategoryAttribute(chart.Title, values, ZR::UI::Components::CategoryText);
    };
    const auto addCategory = [](LayerStatisticsCharts::Categories& chart, const std::string& text, int index) {
        // The linear search over a sequence keeps the texts in order of first appearance. An
        // insertion can invalidate iterators, so found is taken from its result before the index
        // is added.
        auto found = std::find_if(chart.Values.begin(), chart.Values.end(),
                                  [&text](const auto& entry) { return entry.first == text; });
        if (found == chart.Values.end())
            found = chart.Values.insert(chart.Values.end(), {text, {}});
        found->second.push_back(index);
    };
    Core::Ptr<Data::Interfaces::ISchema> schema;
    layer->GetAttributeSchema(schema.GetAddressOf(), nullptr);
    const Risk wrapped = Wrapped(layer);
    for (const auto& header : wrapped.GetAttributeHeaders()) {
        if (header.IsEmpty() || header->GetName() == nullptr)
            continue;
        const std::string name = header->GetName();
        std::string attributeTitle = name, unit;
        if (schema) {
            Core::Ptr<Core::IErrorCode> failed;
            // A null display name means the attribute keeps its raw name and gets no unit.
            // Otherwise group "Tree" and display name "Height" give the title "Tree - Height".
            const char* display = schema->GetDisplayName(name.c_str(), failed.GetAddressOf());
            if (display != nullptr) {
                Core::Ptr<Core::IErrorCode> noGroup, noUnit;
                attributeTitle = SchemaText(schema->GetGroup(name.c_str(), noGroup.GetAddressOf())) + " - " + display;
                unit = SchemaText(schema->GetUnit(name.c_str(), noUnit.GetAddressOf()));
            }
        }
        // The header holds a value type; the charts go by attribute type.
        const std::int32_t type = ZR::Spatial::Shape::ValueTypeToAttributeType(header->GetDataType());
        // The range test relies on the numeric types lying between Boolean and Double in the
        // enumeration. A type that fits neither this branch nor the next gets no chart.
        if (type >= ZR::Api::Spatial::AttributeTypes::Boolean && type <= ZR::Api::Spatial::AttributeTypes::Double) {
            std::vector<double> values;
            values.reserve(ordered.size());
            for (const auto& entry : ordered)
                values.push_back(Wrapped(entry.second).GetAttribute(name).GetValue().ToDouble());
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            // A histogram needs a range to divide into bins: the values 3, 3, 3 are skipped, while
            // 1, 3, 3 give the bounds 1 and 3.
            if (*low == *high) {
                Platform::Logger::LogRecord(
                    Platform::Logger::LevelInfo,
                    "Arb::Components::impl::PrePlanningComponentImpl::OnOpenLayerStatistics", SourceFile, __LINE__,
                    "Skipping statistics for %s due no data variance (single value)!", attributeTitle.c_str());
                continue;
            }
            charts.Histograms.push_back({attributeTitle, unit, values, *low, *high, 20,
                                         type == ZR::Api::Spatial::AttributeTypes::Double ? 2 : 0});
            const auto& histogram = charts.Histograms.back();
            statistics->AddNumericAttribute(histogram.Title, histogram.Unit, histogram.Values, histogram.Minimum,
                                            histogram.Maximum, histogram.Bins, histogram.Decimals);
        } else if (type == ZR::Api::Spatial::AttributeTypes::String ||
                   type == ZR::Api::Spatial::AttributeTypes::DateTime) {
            LayerStatisticsCharts::Categories chart{attributeTitle, {}};
            int index = 0;
            for (const auto& entry : ordered)
                addCategory(chart, entry.second->GetAttributeValueText(header.GetRaw()), index++);
            // The window is filled first, because the move below takes the contents out of chart.
            showCategories(chart);
            charts.CategoryCharts.push_back(std::move(chart));
        }
    }

    // Each object under the first corridor of the selected spans that it touches.
    const LayerPtr corridors = CreateSelectedSpanCorridors();
    // emplace leaves an existing entry alone, so an object that lies in two corridors keeps the
    // label of the first and is counted once.
    std::unordered_map<const ShapeObject*, std::string> keys;
    for (std::int32_t i = 0; corridors && i < corridors->GetShapeObjectCount(); ++i) {
        ShapeObject* corridor = corridors->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (corridor == nullptr || corridor->CountParts() == 0)
            continue;
        // The first part alone serves as the corridor's outline, and fewer than three points
        // enclose no area.
        const auto* ring = corridor->GetPartPointsConst(0);
        const std::uint64_t count = ring == nullptr ? 0 : corridor->CountPartPoints(0);
        if (count < 3)
            continue;
        const std::string label = corridor->GetLabelText();
        for (ShapeObject* found : layer->GetShapesInPolygon(&ring[0].x, count))
            keys.emplace(found, label);
    }
    LayerStatisticsCharts::Categories spans{"Razpetina", {}};
    int index = 0;
    for (const auto& entry : ordered) {
        if (entry.second->CountParts() == 0)
            continue;
        const auto key = keys.find(entry.second);
        // Objects outside the corridors are gathered under "Brez" and so stay visible in the
        // chart. Without any corridors, each object counted here lands there.
        addCategory(spans, key == keys.end() ? std::string("Brez") : key->second, index++);
    }
    showCategories(spans);
    charts.CategoryCharts.push_back(std::move(spans));
    // The guard would act only after the modal window has closed, so the status is hidden by hand
    // first; the guard's later call repeats it.
    HidePlanningStatus();
    if (ShowStatistics) {
        // The callback takes the place of showing the window: it receives the filled control, and
        // this method does not open it.
        ShowStatistics(title, objects, charts, *statistics.GetPtr());
        return;
    }
    statistics->Show(SW_SHOW);
    statistics->ShowModal(true, true);
}

} // namespace Arb::Components::impl
