/*
 * Adds, finds and counts the indicators, properties, categories and scopes of the scoring model.
 * Every method runs its body inside Frame, or CountFrame for a count, and does its work through
 * shared helpers that take a table together with its pending rows, so that data not yet saved
 * takes part in the results. New rows get their id from a counter kept for each table. Two methods
 * also query SQLite directly; since a query cannot see what is only in memory, they add the
 * pending side themselves. Writing to the database is not part of these methods.
 */
#include "IndicatorDatabaseImpl.h"
#include "IndicatorDatabaseSupport.h"
#include "RegionGeometry.h"

#include <Core/ErrorCode.h>
#include <Data/Properties.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>

#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Indicators::impl {

namespace {

using namespace ZR::Spatial::Zazezi;

} // namespace

// --- Indicators -------------------------------------------------------------------------

bool IndicatorDatabaseImpl::AddIndicator(const char* name, IRow** indicator, Core::IErrorCode** error) {
    // The body returns nothing and signals failure by throwing; Frame gets the caller's error
    // pointer and produces the bool.
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        // Both checks come before the first insert, so a bad argument leaves no row behind and
        // uses up no id.
        Core::CheckOutPointer(indicator);
        // The cells are given by position, so their order has to follow the table's columns. The
        // name fills two of them, the three texts after it start empty, and both time stamps start
        // at the current time. The counter is passed by address so that InsertRow can move it on.
        const RowPtr row = InsertRow(
            {::Data::Variant(IndicatorsNextId), Text(name), Text(name), Text(""), Text(""), Text(""), Now(), Now()},
            IndicatorsTable, IndicatorsPending, &IndicatorsNextId);
        // Read back from the inserted row, because the counter may already stand at the next id.
        const std::int64_t id = KeyOf(*row, "IndicatorId");
        // Each new indicator gets its content row at once, which lets GetIndicatorContent find one
        // without creating it. The row has its own id and points to the indicator through the
        // second cell; the four null cells hold no content yet.
        InsertRow({::Data::Variant(IndicatorContentNextId), ::Data::Variant(id), ::Data::Variant(), ::Data::Variant(),
                   ::Data::Variant(), ::Data::Variant(), Now(), Now()},
                  IndicatorContentTable, IndicatorContentPending, &IndicatorContentNextId);
        // Handed out last, so the caller gets the indicator only after both rows exist.
        Hand(row, indicator);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorContent(IRow* indicator, IRow** content, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckOutPointer(content);
        // Only the id cell of the passed row is used; its other cells have no influence on the
        // result.
        const ::Data::Variant id = CellOf(indicator, "IndicatorId");
        // Searches by ReferenceId and not by the content row's own id, because the two ids come
        // from separate counters and need not be equal.
        Hand(GetRowByColumnValue("ReferenceId", id, IndicatorContentTable, IndicatorContentPending), content);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorById(std::int64_t indicatorId, IRow** indicator, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(indicator);
        Hand(GetRowByColumnValue("IndicatorId", ::Data::Variant(indicatorId), IndicatorsTable, IndicatorsPending),
             indicator);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorByKey(const char* key, IRow** indicator, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckOutPointer(indicator);
        Hand(GetRowByColumnValue("IndicatorKey", Text(key), IndicatorsTable, IndicatorsPending), indicator);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorsByName(const char* name, IObjectList** indicators, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(indicators);
        // Uses the lookup for several rows, since different indicators may share a name.
        HandList(GetRowsByColumnValue("IndicatorName", Text(name), IndicatorsTable, IndicatorsPending), indicators);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorsByType(const char* type, IObjectList** indicators, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(type);
        Core::CheckOutPointer(indicators);
        HandList(GetRowsByColumnValue("IndicatorType", Text(type), IndicatorsTable, IndicatorsPending), indicators);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorsByRegion(IRow* region, IObjectList** indicators, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(region);
        const ::Data::Variant fid = CellOf(region, "Fid");
        std::vector<RowPtr> rows;
        // Holds the ids already dealt with, across both passes. If stored ranges link indicators 3
        // and 5 and pending ranges link 5, 7 and 7, the result is 3, 5, 7.
        std::unordered_set<std::int64_t> seen;
        // In SQL a comparison with NULL is not true for any row, so a region without an id has no
        // stored matches and the query is skipped. The pass over the pending ranges still runs.
        if (!::Data::Structures::IsNullOrEmpty(fid)) {
            ::Data::Properties parameters;
            parameters.Register("RegionId", fid, "");
            const ::Data::Table result = QueryTable(*Connection,
                                                    "SELECT DISTINCT b.*\n\t\t\t\tFROM Ranges a\n\t\t\t\tJOIN "
                                                    "Indicators as b on b.IndicatorId = a.IndicatorId\n\t\t\t\tWHERE "
                                                    "RegionId = ${RegionId}",
                                                    parameters);
            // Has to come before the loop, because the loop looks the indicators up by id among
            // the held rows and not in the query result.
            MergeRows(result, IndicatorsTable);
            // Every indicator the stored ranges link, also one changed in memory.
            for (const RowPtr& stored : result.GetRows()) {
                const std::int64_t id = KeyOf(*stored, "IndicatorId");
                if (!seen.insert(id).second)
                    continue;
                // The held row is handed on in place of the query's copy, which has the values
                // last saved and would hide changes made since.
                const RowPtr held = FindRowById(id, IndicatorsTable, IndicatorsPending);
                if (!held.IsEmpty())
                    rows.push_back(held);
            }
        }
        // Then those that only a range added in memory links.
        for (const RowPtr& range : MatchingRows("RegionId", fid, RangesPending)) {
            // A missing column yields the empty default, which the next check turns into an error
            // instead of an id of 0.
            const ::Data::Variant value = ::Data::Row(range).GetValue("IndicatorId", ::Data::Variant());
            if (value.GetKind() != ::Data::Structures::ValueKind::Value)
                throw std::runtime_error("Must be value type!");
            const std::int64_t id = value.ToInt64();
            if (seen.count(id) != 0)
                continue;
            // Needs the lookup by column value with both table and pending rows, because the query
            // above need not have brought in this indicator.
            const RowPtr held =
                GetRowByColumnValue("IndicatorId", ::Data::Variant(id), IndicatorsTable, IndicatorsPending);
            if (held.IsEmpty())
                continue;
            rows.push_back(held);
            // Recorded so that a further pending range with the same indicator does not add it
            // twice.
            seen.insert(id);
        }
        HandList(rows, indicators);
    });
}

bool IndicatorDatabaseImpl::GetAllIndicators(IObjectList** indicators, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(IndicatorsTable, IndicatorsPending, indicators); });
}

std::int64_t IndicatorDatabaseImpl::GetIndicatorCount(Core::IErrorCode** error) {
    // The count needs the SQL table name for what is stored and the pending rows for what is not.
    return CountFrame(error, [&] { return CountOf("Indicators", IndicatorsPending); });
}

// --- Properties -------------------------------------------------------------------------

bool IndicatorDatabaseImpl::AddProperty(const char* name, IRow** property, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        // The limits start at minus and plus infinity, so a new property excludes no finite value
        // until narrower limits are set.
        const RowPtr row = InsertRow({::Data::Variant(PropertiesNextId), Text(name), Text(""), Text(""),
                                      ::Data::Variant(-std::numeric_limits<double>::infinity()),
                                      ::Data::Variant(std::numeric_limits<double>::infinity()), Now(), Now()},
                                     PropertiesTable, PropertiesPending, &PropertiesNextId);
        Hand(row, property);
    });
}

bool IndicatorDatabaseImpl::GetAllProperties(IObjectList** properties, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(PropertiesTable, PropertiesPending, properties); });
}

std::int64_t IndicatorDatabaseImpl::GetPropertyCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Properties", PropertiesPending); });
}

bool IndicatorDatabaseImpl::GetPropertyById(std::int64_t propertyId, IRow** property, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(property);
        Hand(GetRowByColumnValue("PropertyId", ::Data::Variant(propertyId), PropertiesTable, PropertiesPending),
             property);
    });
}

// --- Categories -------------------------------------------------------------------------

namespace {
::Data::Variant ParentValue(std::int64_t parentId) {
    // Maps ids to the form in which the parent is stored: 7 stays 7, while 0 and -1 become null,
    // the mark of a top-level category. Adding, listing and counting all go through this function,
    // so they agree on what having no parent means.
    return parentId >= 1 ? ::Data::Variant(parentId) : ::Data::Variant();
}
} // namespace

bool IndicatorDatabaseImpl::AddCategory(std::int64_t parentId, const char* name, const char* description,
                                        IRow** category, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        // An empty description is accepted, a null one is not.
        Core::CheckNotNull(description);
        Core::CheckOutPointer(category);
        const RowPtr row = InsertRow(
            {::Data::Variant(CategoriesNextId), ParentValue(parentId), Text(name), Text(description), Now(), Now()},
            CategoriesTable, CategoriesPending, &CategoriesNextId);
        // The content row below needs this id as its reference, so the category has to be inserted
        // first.
        const std::int64_t id = KeyOf(*row, "CategoryId");
        InsertRow({::Data::Variant(CategoryContentNextId), ::Data::Variant(id), ::Data::Variant(), ::Data::Variant(),
                   ::Data::Variant(), ::Data::Variant(), Now(), Now()},
                  CategoryContentTable, CategoryContentPending, &CategoryContentNextId);
        Hand(row, category);
    });
}

bool IndicatorDatabaseImpl::GetCategoriesByParent(std::int64_t parentId, IObjectList** categories,
                                                  Core::IErrorCode** error) {
    return Frame(error, [&] {
        // The parent goes through the same mapping as in AddCategory, so asking for 0 finds the
        // categories that were stored with a null parent.
        HandList(GetRowsByColumnValue("CategoryParentId", ParentValue(parentId), CategoriesTable, CategoriesPending),
                 categories);
    });
}

bool IndicatorDatabaseImpl::GetCategoryContent(IRow* category, IRow** content, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(category);
        Core::CheckOutPointer(content);
        const ::Data::Variant id = CellOf(category, "CategoryId");
        // ReferenceId holds the category's id here, while the content row's own id comes from
        // another counter.
        Hand(GetRowByColumnValue("ReferenceId", id, CategoryContentTable, CategoryContentPending), content);
    });
}

bool IndicatorDatabaseImpl::GetCategoryById(std::int64_t categoryId, IRow** category, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(category);
        Hand(GetRowByColumnValue("CategoryId", ::Data::Variant(categoryId), CategoriesTable, CategoriesPending),
             category);
    });
}

std::int64_t IndicatorDatabaseImpl::GetCategoryCountByParent(std::int64_t parentId, Core::IErrorCode** error) {
    return CountFrame(error, [&] {
        const ::Data::Variant parent = ParentValue(parentId);
        // Counted in memory, because the queries below see only what SQLite already holds.
        const auto pending =
            static_cast<std::int64_t>(MatchingRows("CategoryParentId", parent, CategoriesPending).size());
        ::Data::Table result;
        // Null needs a statement of its own: CategoryParentId = NULL would match no row, so
        // top-level categories would be counted as 0.
        if (::Data::Structures::IsNullOrEmpty(parent)) {
            result = QueryTable(*Connection, "SELECT COUNT(1) FROM Categories WHERE CategoryParentId IS NULL");
        } else {
            ::Data::Properties parameters;
            // The name has to match the placeholder ${VALUE} in the statement.
            parameters.Register("VALUE", parent, "");
            result = QueryTable(*Connection, "SELECT COUNT(1) FROM Categories WHERE CategoryParentId = ${VALUE}",
                                parameters);
        }
        // COUNT yields one row even when nothing matches; the test for no rows merely keeps
        // GetRow(0) from reading an empty result.
        const std::int64_t stored = result.GetRowCount() == 0 ? 0 : result.GetRow(0).GetValueAt(0).ToInt64();
        // With 2 pending and 5 stored children the result is 7. The sum is right only while no
        // category is counted on both sides.
        return pending + stored;
    });
}

bool IndicatorDatabaseImpl::GetCategoriesByName(const char* name, IObjectList** categories, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(categories);
        HandList(GetRowsByColumnValue("CategoryName", Text(name), CategoriesTable, CategoriesPending), categories);
    });
}

// --- Scopes -----------------------------------------------------------------------------

bool IndicatorDatabaseImpl::AddScope(const char* key, double score, const char* displayName,
                                     const ZR::Structures::_COLORF* color, bool isAlert, IRow** scope,
                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckNotNull(displayName);
        Core::CheckNotNull(color);
        Core::CheckOutPointer(scope);
        // Converted before the lookup, so a failure here leaves the scopes as they were.
        const std::string hex = ColorToWebHex(*color);
        // The key decides between adding and changing. Adding "high" with score 1 and then again
        // with score 2 leaves one scope with score 2.
        RowPtr row = GetRowByColumnValue("ScopeKey", Text(key), ScopesTable, ScopesPending);
        if (row.IsEmpty()) {
            row = InsertRow({::Data::Variant(ScopesNextId), Text(key), ::Data::Variant(score), Text(displayName),
                             ::Data::Variant::FromString(hex), ::Data::Variant(isAlert), Now(), Now()},
                            ScopesTable, ScopesPending, &ScopesNextId);
        } else {
            // Changes the existing row in place. Its ScopeId and ScopeKey are not touched, so
            // whatever refers to the scope by id or key still finds it, now with the new values.
            SetCell(row, "Score", ::Data::Variant(score));
            SetCell(row, "DisplayName", Text(displayName));
            SetCell(row, "ColorWebHex", ::Data::Variant::FromString(hex));
            SetCell(row, "IsAlert", ::Data::Variant(isAlert));
        }
        // Both branches end here, so the caller gets the scope's row whether it was added or
        // changed.
        Hand(row, scope);
    });
}

bool IndicatorDatabaseImpl::GetScopeByKey(const char* key, IRow** scope, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckOutPointer(scope);
        Hand(GetRowByColumnValue("ScopeKey", Text(key), ScopesTable, ScopesPending), scope);
    });
}

bool IndicatorDatabaseImpl::HasScope(const char* key, Core::IErrorCode** error) {
    // Declared outside the body because Frame's result says only whether the body ran through, not
    // what it found.
    bool found = false;
    const bool done = Frame(error, [&] {
        Core::CheckNotNull(key);
        found = !GetRowByColumnValue("ScopeKey", Text(key), ScopesTable, ScopesPending).IsEmpty();
    });
    // A failed lookup and a missing scope both give false; the error parameter is what separates
    // them.
    return done && found;
}

std::int64_t IndicatorDatabaseImpl::GetScopeCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Scopes", ScopesPending); });
}

bool IndicatorDatabaseImpl::GetAllScopes(IObjectList** scopes, Core::IErrorCode** error) {
    // The out-parameter goes straight to GetAllRows, which is why there is no HandList call here.
    return Frame(error, [&] { GetAllRows(ScopesTable, ScopesPending, scopes); });
}

} // namespace ZR::Spatial::Indicators::impl
