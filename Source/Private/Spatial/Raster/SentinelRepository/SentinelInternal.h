#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel::impl {

// A document of the product as text (a carriage return and line feed read as one line
// feed); nothing when it cannot be read, an error above the document size limit.
std::optional<std::string> ReadDocument(const std::string& path);
Core::Ptr<Data::Interfaces::IString> MakeString(const std::string& text);
Core::Ptr<Data::Interfaces::IObjectList> MakeObjectList();

// The 17 band names and 2 mask names, and their keys with a resolution suffix, sorted.
const std::vector<std::string>& BandNames();
const std::vector<std::string>& MaskNames();
const std::vector<std::string>& BandKeys();
const std::vector<std::string>& MaskKeys();

} // namespace ZR::Spatial::Raster::Sentinel::impl
