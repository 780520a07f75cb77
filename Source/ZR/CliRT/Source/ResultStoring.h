#pragma once

#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Properties.h>
#include <Data/Variant.h>
#include <Platform/Console.h>
#include <Platform/Http/Url.h>
#include <Platform/Interfaces/IFile.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Interfaces {
struct ICrs;
struct IEpsg;
struct IShapeLayer;
struct IShapeObject;
} // namespace ZR::Interfaces

namespace ZR::Cli {

// Stores a value in its final form at a "file", "http", "https" or "stdout" URL.
template <typename T>
void StoreResult(T& value, const Platform::Network::Url& url, const std::string& contentType,
                 Platform::Console console);
template <>
void StoreResult<std::string>(std::string& value, const Platform::Network::Url& url, const std::string& contentType,
                              Platform::Console console);
template <>
void StoreResult<Data::Array>(Data::Array& value, const Platform::Network::Url& url, const std::string& contentType,
                              Platform::Console console);

// Stores the output named by the key, encoded by its type.
void StoreResult(const Platform::Network::Url& url, const std::string& key, Data::Properties properties,
                 Platform::Console console);

// Refuses a "file" URL whose extension names a format other than the one the output's type
// is stored in ("File is not supported! " and the path); layers are checked when saved.
void CheckTargetFormat(const Platform::Network::Url& url, const std::string& key, const Data::Properties& properties);

// The URL of a result target: a plain relative path names a file below the current folder.
Platform::Network::Url TargetUrl(const std::string& text);

// The URL of the target given for an output, checked by CheckTargetFormat; a text that makes
// no URL is refused as a usage mistake naming the output and the text.
Platform::Network::Url CheckedTarget(const std::string& text, const std::string& key,
                                     const Data::Properties& properties);

// Whether the output is stored as text on the console (not an image or a byte array).
bool IsTextResult(const Data::Properties& properties, const std::string& key);

// The local path of a "file" URL.
std::filesystem::path FilePathOf(const Platform::Network::Url& url);

// Writes the bytes to a temporary file beside the path and renames it over the path.
void ReplaceFileContent(const std::filesystem::path& path, std::string_view bytes);

void SaveShapeLayerToFile(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer, const std::string& path);
Core::Ptr<Data::Interfaces::ITable> ShapeLayerToTable(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer);
Core::Ptr<Data::Interfaces::ITable>
ShapeObjectsToTable(const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& shapes,
                    const std::vector<std::string>& attributeNames, const std::string& geometryColumn,
                    const std::string& description, const std::string& tableName);
Core::Ptr<Data::Interfaces::IString> TableToCsv(const Core::Ptr<Data::Interfaces::ITable>& table,
                                                const std::string& separator);
// Writes the raw bytes of the value into the file; the file's write result.
std::uint32_t WriteVariantToFile(Platform::Interfaces::ISynchrounousFile* file, const ::Data::Variant& value);
// An SQLite database image holding the tables, each under its own name.
Core::Ptr<Data::Interfaces::IArray> TablesToSqliteBlob(const std::vector<Core::Ptr<Data::Interfaces::ITable>>& tables);

} // namespace ZR::Cli
