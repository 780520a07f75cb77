#include "IndicatorDatabaseImpl.h"
#include "IndicatorDatabaseSupport.h"
#include "RegionGeometry.h"

#include <ZR/Data/FilterImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>

#include <stdexcept>

namespace ZR::Spatial::Indicators::impl {

// --- Ranges -------------------------------------------------------------------------------

namespace {

using namespace ZR::Spatial::Zazezi;

// An id column of an argument row as a 64-bit integer: doubles truncate, null is 0.
std::int64_t IdOf(IRowArg* row, const char* column) {
    const ::Data::Variant value = CellOf(row, column);
    if (::Data::Structures::IsNullOrEmpty(value))
        return 0;
    if (value.GetKind() != ::Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    return value.ToInt64();
}

::Data::Variant TextOf(IRowArg* row, const char* column) {
    const ::Data::Variant value = CellOf(row, column);
    return ::Data::Structures::IsNullOrEmpty(value) ? Text("") : value;
}

Core::Ptr<ZR::Interfaces::IFilter> Condition(const char* field, std::int32_t op, const ::Data::Variant& value) {
    return Core::MakeObject<ZR::Data::impl::FilterImpl>(field, op, value);
}

// Equality conditions on the columns, joined by AND.
Core::Ptr<ZR::Interfaces::IFilter> AllOf(const std::vector<Core::Ptr<ZR::Interfaces::IFilter>>& conditions) {
    Core::Ptr<ZR::Interfaces::IFilter> root = conditions.front();
    for (std::size_t i = 1; i < conditions.size(); ++i)
        Core::CallChecked([&](Core::IErrorCode** error) { return root->AddAndFilter(conditions[i].GetRaw(), error); });
    return root;
}

constexpr std::int32_t Equal = 1;
constexpr std::int32_t GreaterOrEqual = 4;
constexpr std::int32_t LessOrEqual = 5;

} // namespace

IndicatorDatabaseImpl::RowPtr IndicatorDatabaseImpl::InsertRange(IRow* indicator, IRow* property,
                                                                 const ::Data::Variant& category, IRow* region,
                                                                 IRow* scope, double lowValue, double highValue,
                                                                 const char* solution) {
    const ::Data::Variant text = Text(solution != nullptr ? solution : "");
    const ::Data::Variant scopeKey = TextOf(scope, "ScopeKey");
    const std::int64_t regionId = IdOf(region, "Fid");
    const std::int64_t propertyId = IdOf(property, "PropertyId");
    const std::int64_t indicatorId = IdOf(indicator, "IndicatorId");
    return InsertRow({::Data::Variant(RangesNextId), ::Data::Variant(indicatorId), ::Data::Variant(propertyId),
                      category, ::Data::Variant(regionId), scopeKey, ::Data::Variant(lowValue),
                      ::Data::Variant(highValue), text, Now(), Now()},
                     RangesTable, RangesPending, &RangesNextId);
}

bool IndicatorDatabaseImpl::AddCategoryRange(IRow* indicator, IRow* property, IRow* category, IRow* region, IRow* scope,
                                             double lowValue, double highValue, const char* solution, IRow** range,
                                             Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        Core::CheckNotNull(category);
        Core::CheckNotNull(scope);
        Core::CheckOutPointer(range);
        // Read in the order scope, region, category, property, indicator.
        (void)TextOf(scope, "ScopeKey");
        (void)IdOf(region, "Fid");
        const std::int64_t categoryId = IdOf(category, "CategoryId");
        Hand(
            InsertRange(indicator, property, ::Data::Variant(categoryId), region, scope, lowValue, highValue, solution),
            range);
    });
}

bool IndicatorDatabaseImpl::AddRange(IRow* indicator, IRow* property, IRow* region, IRow* scope, double lowValue,
                                     double highValue, const char* solution, IRow** range, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        Core::CheckNotNull(scope);
        Core::CheckOutPointer(range);
        Hand(InsertRange(indicator, property, ::Data::Variant(), region, scope, lowValue, highValue, solution), range);
    });
}

void IndicatorDatabaseImpl::SelectRanges(const std::vector<std::pair<const char*, ::Data::Variant>>& equalities,
                                         IObjectList** ranges) {
    std::vector<Core::Ptr<ZR::Interfaces::IFilter>> conditions;
    for (const auto& [column, value] : equalities)
        conditions.push_back(Condition(column, Equal, value));
    const std::vector<RowPtr> rows = GetRowsByFilter(AllOf(conditions), RangesTable, RangesPending);
    HandList(rows, ranges);
}

bool IndicatorDatabaseImpl::GetRangesByIndicatorPropertyCategoryRegion(IRow* indicator, IRow* property, IRow* category,
                                                                       IRow* region, IObjectList** ranges,
                                                                       Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        SelectRanges({{"IndicatorId", CellOf(indicator, "IndicatorId")},
                      {"PropertyId", CellOf(property, "PropertyId")},
                      {"RegionId", CellOf(region, "Fid")},
                      {"CategoryId", CellOf(category, "CategoryId")}},
                     ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByIndicatorPropertyRegion(IRow* indicator, IRow* property, IRow* region,
                                                               IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        SelectRanges({{"IndicatorId", CellOf(indicator, "IndicatorId")},
                      {"PropertyId", CellOf(property, "PropertyId")},
                      {"RegionId", CellOf(region, "Fid")},
                      {"CategoryId", ::Data::Variant()}},
                     ranges);
    });
}

bool IndicatorDatabaseImpl::GetAllRanges(IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(RangesTable, RangesPending, ranges); });
}

bool IndicatorDatabaseImpl::GetRangesByIndicator(IRow* indicator, IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        SelectRanges({{"IndicatorId", CellOf(indicator, "IndicatorId")}, {"CategoryId", ::Data::Variant()}}, ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByIndicatorProperty(IRow* indicator, IRow* property, IObjectList** ranges,
                                                         Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        SelectRanges({{"IndicatorId", CellOf(indicator, "IndicatorId")},
                      {"PropertyId", CellOf(property, "PropertyId")},
                      {"CategoryId", ::Data::Variant()}},
                     ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByCategory(IRow* category, IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(category);
        SelectRanges({{"CategoryId", CellOf(category, "CategoryId")}}, ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByCategoryProperty(IRow* category, IRow* property, IObjectList** ranges,
                                                        Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(category);
        Core::CheckNotNull(property);
        SelectRanges({{"CategoryId", CellOf(category, "CategoryId")}, {"PropertyId", CellOf(property, "PropertyId")}},
                     ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByCategoryPropertyRegion(IRow* category, IRow* property, IRow* region,
                                                              IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(category);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        SelectRanges({{"CategoryId", CellOf(category, "CategoryId")},
                      {"PropertyId", CellOf(property, "PropertyId")},
                      {"RegionId", CellOf(region, "Fid")}},
                     ranges);
    });
}

std::int64_t IndicatorDatabaseImpl::GetRangeCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Ranges", RangesPending); });
}

// --- Scoring ------------------------------------------------------------------------------

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::BestRanges(double value, IRow* indicator,
                                                                             IRow* property, CategoryRule rule,
                                                                             IRow* category, double x, double y,
                                                                             ZR::Interfaces::ICrs* crs, bool first) {
    Core::CheckNotNull(indicator);
    std::vector<RowPtr> best;
    for (const RowPtr& region : SearchRegionsAtPoint(x, y, crs)) {
        std::vector<Core::Ptr<ZR::Interfaces::IFilter>> conditions{
            Condition("IndicatorId", Equal, CellOf(indicator, "IndicatorId")),
            Condition("PropertyId", Equal, CellOf(property, "PropertyId")),
            Condition("RegionId", Equal, CellOf(region.GetRaw(), "Fid"))};
        if (rule == CategoryRule::None)
            conditions.push_back(Condition("CategoryId", Equal, ::Data::Variant()));
        else if (rule == CategoryRule::Given || category != nullptr)
            conditions.push_back(Condition("CategoryId", Equal, CellOf(category, "CategoryId")));
        conditions.push_back(Condition("LowValue", LessOrEqual, ::Data::Variant(value)));
        conditions.push_back(Condition("HighValue", GreaterOrEqual, ::Data::Variant(value)));
        const std::vector<RowPtr> matches = GetRowsByFilter(AllOf(conditions), RangesTable, RangesPending);
        if (matches.empty())
            continue;
        RowPtr winner;
        double top = 0.0;
        for (const RowPtr& range : matches) {
            const RowPtr scope =
                GetRowByColumnValue("ScopeKey", CellOf(range.GetRaw(), "ScopeKey"), ScopesTable, ScopesPending);
            const double score = ::Data::Row(scope).GetValue("Score").ToDouble();
            if (winner.IsEmpty() || score > top) {
                winner = range;
                top = score;
            }
        }
        best.push_back(winner);
        if (first)
            break;
    }
    return best;
}

void IndicatorDatabaseImpl::HandScope(const std::vector<RowPtr>& best, IRow** scope) {
    if (best.empty())
        return;
    Hand(GetRowByColumnValue("ScopeKey", CellOf(best.front().GetRaw(), "ScopeKey"), ScopesTable, ScopesPending), scope);
}

bool IndicatorDatabaseImpl::GetScopeForCategoryValue(double value, IRow* indicator, IRow* property, IRow* category,
                                                     double x, double y, ZR::Interfaces::ICrs* crs, IRow** scope,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandScope(BestRanges(value, indicator, property, CategoryRule::Given, category, x, y, crs, true), scope);
    });
}

bool IndicatorDatabaseImpl::GetScopeForValue(double value, IRow* indicator, IRow* property, double x, double y,
                                             ZR::Interfaces::ICrs* crs, IRow** scope, Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandScope(BestRanges(value, indicator, property, CategoryRule::None, nullptr, x, y, crs, true), scope);
    });
}

bool IndicatorDatabaseImpl::GetRangesForValue(double value, IRow* indicator, IRow* property, IRow* category, double x,
                                              double y, ZR::Interfaces::ICrs* crs, IObjectList** ranges,
                                              Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandList(BestRanges(value, indicator, property, CategoryRule::Optional, category, x, y, crs, false), ranges);
    });
}

} // namespace ZR::Spatial::Indicators::impl
