/*
 * Wraps the HDF5 interfaces in functions that return owning pointers or text and throw on failure.
 * A reader opens a file, takes its root, then reaches nodes, datasets and attributes from there,
 * with DatasetOf and NodeOf converting between the two views of an object.
 */
#include "NetCdfAccess.h"

#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <ZR/Data/H5/Exports.h>

namespace ZR::Spatial::Raster::NetCdf {

using namespace ZR::Interfaces::H5;

Core::Ptr<IFile> OpenH5File(const std::string& path) {
    Core::Ptr<IFile> file;
    Core::CallChecked([&](Core::IErrorCode** error) { ZRDataH5_OpenFile(path.c_str(), file.GetAddressOf(), error); });
    return file;
}

Core::Ptr<INode> RootOf(IFile& file) {
    Core::Ptr<INode> root;
    Core::CallChecked([&](Core::IErrorCode** error) { file.GetRoot(root.GetAddressOf(), error); });
    return root;
}

Core::Ptr<INode> OpenNodeAt(INode& from, const std::string& path) {
    Core::Ptr<INode> node;
    Core::CallChecked([&](Core::IErrorCode** error) { from.OpenNode(path.c_str(), node.GetAddressOf(), error); });
    return node;
}

Core::Ptr<IDataset> DatasetOf(INode& node) {
    Core::Ptr<IDataset> dataset;
    Core::CallChecked([&](Core::IErrorCode** error) { node.AsDataset(dataset.GetAddressOf(), error); });
    return dataset;
}

Core::Ptr<IDataset> OpenDatasetAt(INode& root, const std::string& path) {
    Core::Ptr<IDataset> dataset;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { ZRDataH5_OpenDataset(&root, path.c_str(), dataset.GetAddressOf(), error); });
    // The path is resolved by the HDF5 library in one call, without a node for the caller to hold
    // in between.
    return dataset;
}

Core::Ptr<INode> NodeOf(IDataset& dataset) {
    Core::Ptr<INode> node;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { ZRDataH5_OpenNodeFromDataset(&dataset, node.GetAddressOf(), error); });
    return node;
}

std::string AttributeText(INode& node, const char* name) {
    ::Data::Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { node.ReadAttribute(name, &value, error); });
    return value.ToString();
}

std::string AttributeTextOrEmpty(INode& node, const char* name) {
    // Testing first keeps the usual case of an absent attribute from costing an exception.
    if (!node.HasAttribute(name))
        return {};
    try {
        return AttributeText(node, name);
    } catch (const std::exception&) {
        // An attribute that exists but fails to read looks the same as an absent one, so callers
        // that must tell them apart need AttributeText.
        return {};
    }
}

} // namespace ZR::Spatial::Raster::NetCdf
