#pragma once

#include <Core/Ptr.h>
#include <ZR/Interfaces/H5/IFile.h>

#include <string>

// The HDF5 calls of the netCDF readers, each failure thrown with the library's text.
namespace ZR::Spatial::Raster::NetCdf {

Core::Ptr<ZR::Interfaces::H5::IFile> OpenH5File(const std::string& path);
Core::Ptr<ZR::Interfaces::H5::INode> RootOf(ZR::Interfaces::H5::IFile& file);
Core::Ptr<ZR::Interfaces::H5::INode> OpenNodeAt(ZR::Interfaces::H5::INode& from, const std::string& path);
Core::Ptr<ZR::Interfaces::H5::IDataset> DatasetOf(ZR::Interfaces::H5::INode& node);
Core::Ptr<ZR::Interfaces::H5::IDataset> OpenDatasetAt(ZR::Interfaces::H5::INode& root, const std::string& path);
Core::Ptr<ZR::Interfaces::H5::INode> NodeOf(ZR::Interfaces::H5::IDataset& dataset);
// An attribute converted to text.
std::string AttributeText(ZR::Interfaces::H5::INode& node, const char* name);
// An attribute's text, or an empty text when it is absent or cannot be read.
std::string AttributeTextOrEmpty(ZR::Interfaces::H5::INode& node, const char* name);

} // namespace ZR::Spatial::Raster::NetCdf
