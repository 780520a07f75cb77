/*
 * Gives callers one abstract entry point to a scoring model in which value ranges join an
 * indicator, a property, a region and a scope, optionally with a category. Rows travel as IRow
 * objects, and a row obtained from one call serves as an argument of the next, so the parts of a
 * range have to exist before the range that joins them. Results come back through out-parameters,
 * while the return value tells success or carries a count or a yes-or-no answer.
 */
#pragma once

#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Structures/ColorF.h>

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>

#include <cstdint>

namespace ZR::Interfaces {

// Forward declarations are enough because both types appear here only as pointers.
struct ICrs;
struct IShapeLayer;

// An indicator scoring model kept in SQLite behind a write-back cache: what is added or
// changed stays in memory until SaveChanges. The slot order is fixed; slots without
// behaviour keep their places. Every operation takes the error out-parameter last and
// returns false (a count: 0) on failure.
struct ZR_INTERFACE IIndicatorDatabase : Core::IObject {
    using IRow = ::Data::Interfaces::IRow;
    using IObjectList = ::Data::Interfaces::IObjectList;

    // Clients reach a method by its position in the virtual table. Removing this slot, or adding
    // one before it, would send clients that are already built to the wrong method.
    virtual bool NoOpDatabaseOperation1(Core::IErrorCode** error) = 0;

    // Indicators and their content rows.
    virtual bool AddIndicator(const char* name, IRow** indicator, Core::IErrorCode** error) = 0;
    // The content row is the one whose ReferenceId equals the indicator's IndicatorId.
    // AddIndicator creates it along with the indicator, so there is no separate call for adding
    // it.
    virtual bool GetIndicatorContent(IRow* indicator, IRow** content, Core::IErrorCode** error) = 0;
    virtual bool GetIndicatorById(std::int64_t indicatorId, IRow** indicator, Core::IErrorCode** error) = 0;
    virtual bool GetIndicatorByKey(const char* key, IRow** indicator, Core::IErrorCode** error) = 0;
    // Yields a list, unlike the lookup by key, because a name is not treated as unique.
    virtual bool GetIndicatorsByName(const char* name, IObjectList** indicators, Core::IErrorCode** error) = 0;
    virtual bool GetIndicatorsByType(const char* type, IObjectList** indicators, Core::IErrorCode** error) = 0;
    virtual bool NoOpIndicatorOperation(Core::IErrorCode** error) = 0;
    // Joins the indicators linked by stored ranges with those linked by ranges still in memory; an
    // indicator that several ranges link appears once.
    virtual bool GetIndicatorsByRegion(IRow* region, IObjectList** indicators, Core::IErrorCode** error) = 0;
    virtual bool GetAllIndicators(IObjectList** indicators, Core::IErrorCode** error) = 0;
    virtual bool NotImplementedIndicatorOperation(void* unused, Core::IErrorCode** error) = 0;
    // Zero can mean an empty model or a failure, so a caller has to look at the error to tell them
    // apart. The same holds for the other counts.
    virtual std::int64_t GetIndicatorCount(Core::IErrorCode** error) = 0;

    // Measured properties.
    virtual bool AddProperty(const char* name, IRow** property, Core::IErrorCode** error) = 0;
    virtual bool GetAllProperties(IObjectList** properties, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetPropertyCount(Core::IErrorCode** error) = 0;
    virtual bool NoOpPropertyOperation(Core::IErrorCode** error) = 0;
    virtual bool GetPropertyById(std::int64_t propertyId, IRow** property, Core::IErrorCode** error) = 0;

    // The category tree and the categories' content rows.
    virtual bool AddCategory(std::int64_t parentId, const char* name, const char* description, IRow** category,
                             Core::IErrorCode** error) = 0;
    // A parentId below 1 stands for no parent: 0 and -3 both list the top-level categories, while
    // 4 lists the children of category 4.
    virtual bool GetCategoriesByParent(std::int64_t parentId, IObjectList** categories, Core::IErrorCode** error) = 0;
    virtual bool NotImplementedCategoryOperation(void* unused1, void* unused2, Core::IErrorCode** error) = 0;
    // Works like GetIndicatorContent, with the category's id as the reference; AddCategory creates
    // the row.
    virtual bool GetCategoryContent(IRow* category, IRow** content, Core::IErrorCode** error) = 0;
    virtual bool GetCategoryById(std::int64_t categoryId, IRow** category, Core::IErrorCode** error) = 0;
    // Follows the same parent rule as GetCategoriesByParent and includes categories that are not
    // saved yet.
    virtual std::int64_t GetCategoryCountByParent(std::int64_t parentId, Core::IErrorCode** error) = 0;
    virtual bool GetCategoriesByName(const char* name, IObjectList** categories, Core::IErrorCode** error) = 0;

    // Scopes: score, colour and alert flag under a text key.
    virtual bool AddScope(const char* key, double score, const char* displayName, const ZR::Structures::_COLORF* color,
                          bool isAlert, IRow** scope, Core::IErrorCode** error) = 0;
    // The key identifies a scope. Calling AddScope with a key that is already present changes the
    // existing scope's score, name, colour and alert flag instead of adding a second one.
    virtual bool GetScopeByKey(const char* key, IRow** scope, Core::IErrorCode** error) = 0;
    // False means that the scope is missing or that the lookup failed; the error tells which.
    virtual bool HasScope(const char* key, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetScopeCount(Core::IErrorCode** error) = 0;
    virtual bool GetAllScopes(IObjectList** scopes, Core::IErrorCode** error) = 0;

    // Regions with GeoPackage geometries in WGS 84.
    virtual bool CreateRegionsLayer(IShapeLayer** layer, Core::IErrorCode** error) = 0;
    virtual bool NoOpRegionOperation1(Core::IErrorCode** error) = 0;
    // Takes a layer that already exists, whereas CreateRegionsLayer hands one out.
    virtual bool LoadRegionsIntoLayer(IShapeLayer* layer, Core::IErrorCode** error) = 0;
    virtual bool SaveRegionsFromLayer(IShapeLayer* layer, Core::IErrorCode** error) = 0;
    // Takes no values for the new row, unlike the other Add methods, so whatever describes the
    // region has to be supplied in another way.
    virtual bool AddRegion(IRow** region, Core::IErrorCode** error) = 0;
    virtual bool NoOpRegionOperation2(Core::IErrorCode** error) = 0;
    virtual bool GetAllRegions(IObjectList** regions, Core::IErrorCode** error) = 0;

    // Region search, smallest region first.
    virtual bool GetRegionsInBoundingBox(double x1, double y1, double x2, double y2, ICrs* crs, IObjectList** regions,
                                         Core::IErrorCode** error) = 0;
    // The coordinates travel with their own crs, because the regions are in WGS 84 and a caller's
    // coordinates need not be.
    virtual bool GetRegionsAtPoint(double x, double y, ICrs* crs, IObjectList** regions, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetRegionCount(Core::IErrorCode** error) = 0;
    // The fid is the value that GetIndicatorsByRegion reads from the region row's Fid cell and
    // compares with the RegionId of the ranges.
    virtual bool GetRegionById(std::int64_t fid, IRow** region, Core::IErrorCode** error) = 0;

    // Value ranges of an indicator and property per region (and category) and scope.
    virtual bool AddCategoryRange(IRow* indicator, IRow* property, IRow* category, IRow* region, IRow* scope,
                                  double lowValue, double highValue, const char* solution, IRow** range,
                                  Core::IErrorCode** error) = 0;
    // The form without a category; GetRangesByIndicatorPropertyRegion is the lookup with the
    // matching arguments.
    virtual bool AddRange(IRow* indicator, IRow* property, IRow* region, IRow* scope, double lowValue, double highValue,
                          const char* solution, IRow** range, Core::IErrorCode** error) = 0;
    virtual bool NotImplementedRangeOperation1(void* unused1, void* unused2, void* unused3,
                                               Core::IErrorCode** error) = 0;
    virtual bool NotImplementedRangeOperation2(void* unused1, void* unused2, Core::IErrorCode** error) = 0;
    // The scope is not a search argument, because it is what a matching range leads to.
    virtual bool GetRangesByIndicatorPropertyCategoryRegion(IRow* indicator, IRow* property, IRow* category,
                                                            IRow* region, IObjectList** ranges,
                                                            Core::IErrorCode** error) = 0;
    virtual bool GetRangesByIndicatorPropertyRegion(IRow* indicator, IRow* property, IRow* region, IObjectList** ranges,
                                                    Core::IErrorCode** error) = 0;
    virtual bool GetAllRanges(IObjectList** ranges, Core::IErrorCode** error) = 0;
    virtual bool GetRangesByIndicator(IRow* indicator, IObjectList** ranges, Core::IErrorCode** error) = 0;
    virtual bool GetRangesByIndicatorProperty(IRow* indicator, IRow* property, IObjectList** ranges,
                                              Core::IErrorCode** error) = 0;
    virtual bool GetRangesByCategory(IRow* category, IObjectList** ranges, Core::IErrorCode** error) = 0;
    virtual bool GetRangesByCategoryProperty(IRow* category, IRow* property, IObjectList** ranges,
                                             Core::IErrorCode** error) = 0;
    virtual bool GetRangesByCategoryPropertyRegion(IRow* category, IRow* property, IRow* region, IObjectList** ranges,
                                                   Core::IErrorCode** error) = 0;
    virtual std::int64_t GetRangeCount(Core::IErrorCode** error) = 0;

    virtual bool NoOpRangeOperation(Core::IErrorCode** error) = 0;

    // Scoring of a measured value at a place.
    virtual bool GetScopeForCategoryValue(double value, IRow* indicator, IRow* property, IRow* category, double x,
                                          double y, ICrs* crs, IRow** scope, Core::IErrorCode** error) = 0;
    // The caller gives a point and its reference system instead of a region row, so finding the
    // region is part of the call.
    virtual bool GetScopeForValue(double value, IRow* indicator, IRow* property, double x, double y, ICrs* crs,
                                  IRow** scope, Core::IErrorCode** error) = 0;

    // Switches SQLite's write-ahead log, a mode in which readers can go on while one connection
    // writes. The mode is recorded in the database file and outlasts the connection; an in-memory
    // database cannot use it.
    virtual bool EnableWriteAheadLog(bool enable, Core::IErrorCode** error) = 0;

    virtual bool NoOpDatabaseOperation2(Core::IErrorCode** error) = 0;
    virtual bool NoOpDatabaseOperation3(Core::IErrorCode** error) = 0;
    virtual bool NoOpDatabaseOperation4(Core::IErrorCode** error) = 0;
    virtual bool NoOpDatabaseOperation5(Core::IErrorCode** error) = 0;

    // The database as a whole.
    virtual bool SaveChanges(Core::IErrorCode** error) = 0;
    // Additions and changes that were not saved exist only in memory, so the order of this call
    // and SaveChanges matters.
    virtual bool ClearCache(Core::IErrorCode** error) = 0;
    virtual bool DeleteAll(Core::IErrorCode** error) = 0;
    // The target is a database object, not a path, so the caller has to create or open it first.
    virtual bool CloneTo(IIndicatorDatabase* target, Core::IErrorCode** error) = 0;
    virtual bool GetDatabase(IDatabase** database, Core::IErrorCode** error) = 0;

    // Returns the ranges themselves where the scoring calls above return a scope, so a caller can
    // also read their limits and solution text. It stands last in the slot order; moving it up
    // beside its relatives would shift the slots between.
    virtual bool GetRangesForValue(double value, IRow* indicator, IRow* property, IRow* category, double x, double y,
                                   ICrs* crs, IObjectList** ranges, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
