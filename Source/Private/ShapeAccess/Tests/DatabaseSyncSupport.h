#pragma once

// What the database tests of shape access share: opened databases, connections and
// synchronised layers.
#include "ShapeAccessTestSupport.h"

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

inline Core::Ptr<::Data::Interfaces::ISecureString> SecureText(const std::string& text) {
    ::Data::String plain(text);
    Core::Ptr<::Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

// The parent's first child of that name; null without one (or without a parent).
inline const ZR::Interfaces::IDatabaseObject* ChildNamed(const ZR::Interfaces::IDatabaseObject* parent,
                                                         const std::string& name) {
    if (parent == nullptr)
        return nullptr;
    for (std::uint64_t i = 0; i < parent->GetChildCount(); ++i) {
        const ZR::Interfaces::IDatabaseObject* child = parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        if (child != nullptr && name == child->GetName())
            return child;
    }
    return nullptr;
}

template <class Database>
void Refresh(Database& database) {
    auto task = database.RefreshAsync();
    task.WaitProcessingMessages();
    ASSERT_TRUE(task.GetValue());
}

inline ZR::Api::Database::Connection Connect(ZR::Interfaces::IDatabase& database) {
    Core::Ptr<ZR::Interfaces::IConnection> made;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database._abi_CreateConnection(made.GetAddressOf(), error); });
    ZR::Api::Database::Connection connection(made);
    connection.Connect();
    return connection;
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
