#pragma once

// What the synchronisation tests of shape access add to the database suites' support:
// refreshes, edits of every shape and synchronised layers.
#include "DatabaseShapeAccessSupport.h"

#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseSync.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseUtils.h>

#include <ZR/Api/Database/Connection.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Interfaces/IDatabase.h>

#include <Data/ExportsSecurity.h>
#include <Data/String.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ShapeAccessTests {

template <class Database>
void Refresh(Database& database) {
    auto task = database.RefreshAsync();
    task.WaitProcessingMessages();
    ASSERT_TRUE(task.GetValue());
}

inline ShapeLayerImpl& Impl(const ShapeLayer& layer) { return *ImplOf(layer); }

// Sets the text column of every shape of the layer to the value.
inline void SetEveryShape(const ShapeLayer& layer, const char* column, const std::string& value) {
    const auto text = ::Data::Variant::FromString(value);
    for (std::int32_t i = 0; i < Impl(layer).GetShapeObjectCount(); ++i)
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Impl(layer)
                .GetShapeObjectAt(static_cast<std::uint64_t>(i))
                ->SetAttributeValueByNameOrAlias(column, &text, error);
        });
}

inline ZR::Database::Helpers::Box Everything() { return ZR::Database::Helpers::Box::Empty(); }

// A synchronisation object of the table whose view is in the table's own system.
inline Core::Ptr<ZR::Database::impl::ShapeLayerSynchronizationObjectImpl>
Synchronise(const ZR::Api::Database::DatabaseObject& table) {
    auto object = Core::MakeObject<ZR::Database::impl::ShapeLayerSynchronizationObjectImpl>(table);
    object->SetTransformation(ZR::Database::Helpers::Crs());
    return object;
}

} // namespace ShapeAccessTests
