#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Api/Database/Connection.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ObjectList.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Platform/Threading/AsyncTask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Moving shapes between in-memory shape layers and the spatial tables of a database.
// The Post helpers queue work on a connection the caller owns and return at once; the
// layer they change is changed on the calling thread, in its alertable waits, after the
// work has finished. The asynchronous helpers open a connection of their own, which
// lives as long as the task they return.

namespace ZR::Database::Helpers {

using Connection = ZR::Api::Database::Connection;
using DatabaseObject = ZR::Api::Database::DatabaseObject;
using ShapeLayer = ZR::Api::Spatial::Shape::ShapeLayer;
using ShapeObject = ZR::Api::Spatial::Shape::ShapeObject;
using Crs = Core::Ptr<ZR::Interfaces::ICrs>;
using Filter = ZR::Api::Data::Filter;
using Box = Geometry::BoundingBox<Geometry::Point2<double>>;

// A box is valid when no coordinate of its minimum exceeds that of its maximum; only a
// valid box restricts a select or count (the default box selects everything).
bool IsValidBox(const Box& box) noexcept;
// The list of zero or one boxes (ZR::Interfaces::IBoundingBox2d) a select or count takes.
::Data::ObjectList MakeBoxList(const Box& box);

// A new empty layer for the table: its columns but the geometry as attributes (the
// column-type rule of the database layer), its primary key as identifier, its name.
ShapeLayer CreateShapeLayerForTable(const DatabaseObject& table, int geometryType);
// The table's layer starts its new shapes' dates NULL (the shape model would start them at
// the epoch, or empty where the kind reads a date as text). A copy of its layout takes those
// starting values with CopyLayoutDefaults.
void CopyLayoutDefaults(const ShapeLayer& from, const ShapeLayer& to);
// The table's geometry type code (the shape type of its layer).
int GetGeometryType(const DatabaseObject& table);
// The table's reference system; empty when it has none.
Crs GetTableCrs(const DatabaseObject& table);

// Adds the shapes of the source whose identifier the target does not hold yet (all of
// them when the target has no identifier attribute) and returns how many were added.
// Layers of another layout fail with "Layers are not same. ...".
// Each shape added to a layer, as it was read from its table.
using ShapeAdded = std::function<void(ZR::Interfaces::IShapeObject&)>;
int AddShapeObjectsFromShapeLayer(const ShapeLayer& target, const ShapeLayer& source, const ShapeAdded& added = {});

// The rows inside the box passing the filter, one page, added to the target layer.
Platform::Threading::AsyncTaskWithResultValue<int> DownloadGeometryAsync(const DatabaseObject& table,
                                                                         const ShapeLayer& target, const Box& box,
                                                                         const Crs& boxCrs, const Filter& filter,
                                                                         std::uint64_t offset, std::uint64_t count);
// One page of the whole table as a new layer.
Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayer>
DownloadGeometryAsync(const DatabaseObject& table, std::uint64_t offset, std::uint64_t count);
// The page as the select fetched it (a detached layer in the table's CRS), without
// touching any layer of the caller's.
Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayer>
SelectGeometryAsync(const DatabaseObject& table, const Box& box, const Crs& boxCrs, const Filter& filter,
                    std::uint64_t offset, std::uint64_t count);
// The number of rows inside the box passing the filter.
Platform::Threading::AsyncTaskWithResultValue<std::uint64_t>
GetGeometryCountAsync(const DatabaseObject& table, const Box& box, const Crs& boxCrs, const Filter& filter);

// Called on the posting thread once a posted operation has ended, whatever its outcome:
// with no text when it succeeded, else with the failure's text.
using Finished = std::function<void(const std::optional<std::string>& failure)>;

void PostSelectGeometry(const Connection& connection, const DatabaseObject& table, const ShapeLayer& target,
                        const Box& box, const Crs& boxCrs, const Filter& filter, std::uint64_t offset,
                        std::uint64_t count, Finished finished = {}, ShapeAdded added = {});
// Whether the shape of a table's layer has no row yet: its key (the layer's identifier) is
// unset, or set since the row was read. Any other key, 0 or a text, names its row.
bool IsNewRow(ZR::Interfaces::IShapeObject& shape, const std::string& identifier);
// Inserts the shapes that have no row yet: their key is unset, or set since they were read.
// An unset integer key (or one of 0) is numbered in the insert's transaction (after the
// table's largest, with the table locked against other writers); any other unset key takes
// the column's own value (its default), a set one is the user's. Keys are set on the shapes
// when the insert has committed; the inserted shapes then leave the layer. A failed
// insert leaves them as they were. Rows the table cannot hold are refused, named in the
// failure, and stay in the layer as they were; the others are written.
// isNew, where given, tells the shapes without a row in place of IsNewRow.
void PostInsertGeometry(const Connection& connection, const DatabaseObject& table, const ShapeLayer& layer,
                        Finished finished = {}, std::function<bool(ZR::Interfaces::IShapeObject&)> isNew = {});
// Updates the rows of the shapes with a key (any value, 0 too); those leave the layer when it
// has succeeded, the shapes without one stay. Rows the table cannot hold are refused alone:
// their shapes stay, the written ones leave, and the refusal is the failure reported. Without
// writeGeometry the rows' geometries stay as the table holds them.
void PostUpdateGeometry(const Connection& connection, const DatabaseObject& table, const ShapeLayer& layer,
                        Finished finished = {}, bool writeGeometry = true);
// Deletes the rows of the shapes, which must belong to the layer; they leave it when the
// delete has succeeded.
void PostDeleteGeometry(const Connection& connection, const DatabaseObject& table, const ShapeLayer& layer,
                        const std::vector<ShapeObject>& shapes, Finished finished = {});

// The attribute filter "value starts with prefix": LIKE with the prefix's "\", "%" and
// "_" escaped by "\" and a "%" after it; the empty filter for an empty field.
Filter MakePrefixFilter(const std::string& field, const std::string& prefix);
// The prefix with "\", "%" and "_" escaped by "\".
std::string EscapeLikePattern(const std::string& text);

} // namespace ZR::Database::Helpers
