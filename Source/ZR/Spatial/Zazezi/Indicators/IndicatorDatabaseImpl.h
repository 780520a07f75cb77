#pragma once

#include "../Source/TableAccess.h"

#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IIndicatorDatabase.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Spatial::Indicators::impl {

// The indicator database: eight SQLite tables behind a write-back cache. Each table is
// held twice in memory, as the rows read from the database (which also define the
// table) and as the rows added and not yet stored.
class IndicatorDatabaseImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IIndicatorDatabase> {
public:
    using RowPtr = ZR::Spatial::Zazezi::RowPtr;

    // A private in-memory database.
    IndicatorDatabaseImpl();
    // The SQLite file at path; writable creates a missing file and missing tables.
    IndicatorDatabaseImpl(const std::string& path, bool writable);
    // Over the caller's database object, whose tables must exist.
    explicit IndicatorDatabaseImpl(Core::Ptr<ZR::Interfaces::IDatabase> database);

    bool NoOpDatabaseOperation1(Core::IErrorCode** error) override;

    bool AddIndicator(const char* name, IRow** indicator, Core::IErrorCode** error) override;
    bool GetIndicatorContent(IRow* indicator, IRow** content, Core::IErrorCode** error) override;
    bool GetIndicatorById(std::int64_t indicatorId, IRow** indicator, Core::IErrorCode** error) override;
    bool GetIndicatorByKey(const char* key, IRow** indicator, Core::IErrorCode** error) override;
    bool GetIndicatorsByName(const char* name, IObjectList** indicators, Core::IErrorCode** error) override;
    bool GetIndicatorsByType(const char* type, IObjectList** indicators, Core::IErrorCode** error) override;
    bool NoOpIndicatorOperation(Core::IErrorCode** error) override;
    bool GetIndicatorsByRegion(IRow* region, IObjectList** indicators, Core::IErrorCode** error) override;
    bool GetAllIndicators(IObjectList** indicators, Core::IErrorCode** error) override;
    bool NotImplementedIndicatorOperation(void* unused, Core::IErrorCode** error) override;
    std::int64_t GetIndicatorCount(Core::IErrorCode** error) override;

    bool AddProperty(const char* name, IRow** property, Core::IErrorCode** error) override;
    bool GetAllProperties(IObjectList** properties, Core::IErrorCode** error) override;
    std::int64_t GetPropertyCount(Core::IErrorCode** error) override;
    bool NoOpPropertyOperation(Core::IErrorCode** error) override;
    bool GetPropertyById(std::int64_t propertyId, IRow** property, Core::IErrorCode** error) override;

    bool AddCategory(std::int64_t parentId, const char* name, const char* description, IRow** category,
                     Core::IErrorCode** error) override;
    bool GetCategoriesByParent(std::int64_t parentId, IObjectList** categories, Core::IErrorCode** error) override;
    bool NotImplementedCategoryOperation(void* unused1, void* unused2, Core::IErrorCode** error) override;
    bool GetCategoryContent(IRow* category, IRow** content, Core::IErrorCode** error) override;
    bool GetCategoryById(std::int64_t categoryId, IRow** category, Core::IErrorCode** error) override;
    std::int64_t GetCategoryCountByParent(std::int64_t parentId, Core::IErrorCode** error) override;
    bool GetCategoriesByName(const char* name, IObjectList** categories, Core::IErrorCode** error) override;

    bool AddScope(const char* key, double score, const char* displayName, const ZR::Structures::_COLORF* color,
                  bool isAlert, IRow** scope, Core::IErrorCode** error) override;
    bool GetScopeByKey(const char* key, IRow** scope, Core::IErrorCode** error) override;
    bool HasScope(const char* key, Core::IErrorCode** error) override;
    std::int64_t GetScopeCount(Core::IErrorCode** error) override;
    bool GetAllScopes(IObjectList** scopes, Core::IErrorCode** error) override;

    bool CreateRegionsLayer(ZR::Interfaces::IShapeLayer** layer, Core::IErrorCode** error) override;
    bool NoOpRegionOperation1(Core::IErrorCode** error) override;
    bool LoadRegionsIntoLayer(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) override;
    bool SaveRegionsFromLayer(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) override;
    bool AddRegion(IRow** region, Core::IErrorCode** error) override;
    bool NoOpRegionOperation2(Core::IErrorCode** error) override;
    bool GetAllRegions(IObjectList** regions, Core::IErrorCode** error) override;

    bool GetRegionsInBoundingBox(double x1, double y1, double x2, double y2, ZR::Interfaces::ICrs* crs,
                                 IObjectList** regions, Core::IErrorCode** error) override;
    bool GetRegionsAtPoint(double x, double y, ZR::Interfaces::ICrs* crs, IObjectList** regions,
                           Core::IErrorCode** error) override;
    std::int64_t GetRegionCount(Core::IErrorCode** error) override;
    bool GetRegionById(std::int64_t fid, IRow** region, Core::IErrorCode** error) override;

    bool AddCategoryRange(IRow* indicator, IRow* property, IRow* category, IRow* region, IRow* scope, double lowValue,
                          double highValue, const char* solution, IRow** range, Core::IErrorCode** error) override;
    bool AddRange(IRow* indicator, IRow* property, IRow* region, IRow* scope, double lowValue, double highValue,
                  const char* solution, IRow** range, Core::IErrorCode** error) override;
    bool NotImplementedRangeOperation1(void* unused1, void* unused2, void* unused3, Core::IErrorCode** error) override;
    bool NotImplementedRangeOperation2(void* unused1, void* unused2, Core::IErrorCode** error) override;
    bool GetRangesByIndicatorPropertyCategoryRegion(IRow* indicator, IRow* property, IRow* category, IRow* region,
                                                    IObjectList** ranges, Core::IErrorCode** error) override;
    bool GetRangesByIndicatorPropertyRegion(IRow* indicator, IRow* property, IRow* region, IObjectList** ranges,
                                            Core::IErrorCode** error) override;
    bool GetAllRanges(IObjectList** ranges, Core::IErrorCode** error) override;
    bool GetRangesByIndicator(IRow* indicator, IObjectList** ranges, Core::IErrorCode** error) override;
    bool GetRangesByIndicatorProperty(IRow* indicator, IRow* property, IObjectList** ranges,
                                      Core::IErrorCode** error) override;
    bool GetRangesByCategory(IRow* category, IObjectList** ranges, Core::IErrorCode** error) override;
    bool GetRangesByCategoryProperty(IRow* category, IRow* property, IObjectList** ranges,
                                     Core::IErrorCode** error) override;
    bool GetRangesByCategoryPropertyRegion(IRow* category, IRow* property, IRow* region, IObjectList** ranges,
                                           Core::IErrorCode** error) override;
    std::int64_t GetRangeCount(Core::IErrorCode** error) override;

    bool NoOpRangeOperation(Core::IErrorCode** error) override;

    bool GetScopeForCategoryValue(double value, IRow* indicator, IRow* property, IRow* category, double x, double y,
                                  ZR::Interfaces::ICrs* crs, IRow** scope, Core::IErrorCode** error) override;
    bool GetScopeForValue(double value, IRow* indicator, IRow* property, double x, double y, ZR::Interfaces::ICrs* crs,
                          IRow** scope, Core::IErrorCode** error) override;

    bool EnableWriteAheadLog(bool enable, Core::IErrorCode** error) override;

    bool NoOpDatabaseOperation2(Core::IErrorCode** error) override;
    bool NoOpDatabaseOperation3(Core::IErrorCode** error) override;
    bool NoOpDatabaseOperation4(Core::IErrorCode** error) override;
    bool NoOpDatabaseOperation5(Core::IErrorCode** error) override;

    bool SaveChanges(Core::IErrorCode** error) override;
    bool ClearCache(Core::IErrorCode** error) override;
    bool DeleteAll(Core::IErrorCode** error) override;
    bool CloneTo(ZR::Interfaces::IIndicatorDatabase* target, Core::IErrorCode** error) override;
    bool GetDatabase(ZR::Interfaces::IDatabase** database, Core::IErrorCode** error) override;

    bool GetRangesForValue(double value, IRow* indicator, IRow* property, IRow* category, double x, double y,
                           ZR::Interfaces::ICrs* crs, IObjectList** ranges, Core::IErrorCode** error) override;

    // For the free helpers and the tests of this library.
    ZR::Interfaces::IConnection& GetConnection() const { return *Connection; }
    std::int64_t GetNextId(const ::Data::Table& table);
    RowPtr FindRowById(std::int64_t id, const ::Data::Table& loaded, const ::Data::Table& pending);
    RowPtr FindRowByColumnValue(const std::string& column, const ::Data::Variant& value, const ::Data::Table& loaded,
                                const ::Data::Table& pending);
    RowPtr GetRowByColumnValue(const std::string& column, const ::Data::Variant& value, const ::Data::Table& loaded,
                               const ::Data::Table& pending);
    std::vector<RowPtr> GetRowsByColumnValue(const std::string& column, const ::Data::Variant& value,
                                             const ::Data::Table& loaded, const ::Data::Table& pending);
    std::vector<RowPtr> GetRowsByFilter(const Core::Ptr<ZR::Interfaces::IFilter>& filter, const ::Data::Table& loaded,
                                        const ::Data::Table& pending);
    void LoadTable(const ::Data::Table& loaded);
    RowPtr InsertRow(const std::vector<::Data::Variant>& values, const ::Data::Table& loaded,
                     const ::Data::Table& pending, std::int64_t* nextId);
    // Moves every next id past the keys stored in the database.
    void RefreshNextIds();

private:
    ~IndicatorDatabaseImpl() override;

    // One table with its two in-memory tables and its next id, in schema order.
    struct TablePair {
        const char* Name;
        ::Data::Table* Loaded;
        ::Data::Table* Pending;
        std::int64_t* NextId;
    };
    std::vector<TablePair> Pairs();
    TablePair PairOf(const std::string& name);

    void CreateTables();
    void PrepareDatabase();
    void InitTables(bool create);
    void InitTable(::Data::Table definition, ::Data::Table& pending, bool create);
    // Writes the table's changed and pending rows; SaveChanges runs it for every table in
    // one transaction and clears the tables once all are stored.
    void WriteBack(const std::string& table, const ::Data::Table& loaded, const std::vector<RowPtr>& modified,
                   const std::vector<RowPtr>& pending);
    // Which ranges of a category take part in scoring: only those without one, those of
    // the given one, or (no category given) all of them.
    enum class CategoryRule { None, Given, Optional };
    std::vector<RowPtr> AllRows(const ::Data::Table& loaded, const ::Data::Table& pending);
    std::vector<RowPtr> SearchRegionsAtPoint(double x, double y, ZR::Interfaces::ICrs* crs);
    RowPtr InsertRange(IRow* indicator, IRow* property, const ::Data::Variant& category, IRow* region, IRow* scope,
                       double lowValue, double highValue, const char* solution);
    void SelectRanges(const std::vector<std::pair<const char*, ::Data::Variant>>& equalities, IObjectList** ranges);
    // The best range of each region at the place, smallest region first; only the first
    // region with a match when first is set.
    std::vector<RowPtr> BestRanges(double value, IRow* indicator, IRow* property, CategoryRule rule, IRow* category,
                                   double x, double y, ZR::Interfaces::ICrs* crs, bool first);
    void HandScope(const std::vector<RowPtr>& best, IRow** scope);
    void GetAllRows(const ::Data::Table& loaded, const ::Data::Table& pending, IObjectList** rows);
    void ReadColumnValue(const std::string& column, const ::Data::Variant& value, const ::Data::Table& loaded);
    std::vector<RowPtr> MatchingRows(const std::string& column, const ::Data::Variant& value,
                                     const ::Data::Table& table) const;
    std::int64_t CountOf(const char* sql, const ::Data::Table& pending);
    std::int64_t CountStored(const std::string& table);
    void ClearTables();

    Core::Ptr<ZR::Interfaces::IDatabase> Database;
    Core::Ptr<ZR::Interfaces::IConnection> Connection;
    ::Data::Table IndicatorsTable, IndicatorsPending;
    ::Data::Table PropertiesTable, PropertiesPending;
    ::Data::Table IndicatorContentTable, IndicatorContentPending;
    ::Data::Table CategoriesTable, CategoriesPending;
    ::Data::Table CategoryContentTable, CategoryContentPending;
    ::Data::Table RegionsTable, RegionsPending;
    ::Data::Table ScopesTable, ScopesPending;
    ::Data::Table RangesTable, RangesPending;
    std::unordered_set<::Data::Interfaces::ITable*> LoadedTables;
    // Table, column, then the read values in a text form that tells the types apart.
    std::unordered_map<::Data::Interfaces::ITable*, std::unordered_map<std::string, std::unordered_set<std::string>>>
        LoadedValues;
    std::int64_t IndicatorsNextId = 1;
    std::int64_t PropertiesNextId = 1;
    std::int64_t CategoriesNextId = 1;
    std::int64_t IndicatorContentNextId = 1;
    std::int64_t CategoryContentNextId = 1;
    std::int64_t RegionsNextId = 1;
    std::int64_t ScopesNextId = 1;
    std::int64_t RangesNextId = 1;
};

} // namespace ZR::Spatial::Indicators::impl
