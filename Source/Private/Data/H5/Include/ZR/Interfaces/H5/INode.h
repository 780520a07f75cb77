#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>
#include <ZR/Interfaces/H5/IDataset.h>

#include <cstdint>

namespace ZR::Interfaces::H5 {

// A group or a dataset of an HDF5 file. Paths are slash-separated, relative to the
// node, or absolute from the root when they begin with "/".
struct ZR_INTERFACE INode : Core::IObject {
    // The node's own name; empty for the root.
    virtual const char* GetName() const = 0;
    // The path of the group that holds the node, without a leading slash ("" below the
    // root): it, a slash and GetName form a path that the root accepts.
    virtual const char* GetGroupPath() const = 0;
    virtual bool OpenNode(const char* path, INode** out, Core::IErrorCode** error) = 0;
    // Direct children of a group, in creation order where the file tracks it, else in
    // name order; a dataset has none. External and dangling links are not children; a child
    // whose object is damaged is one, and GetChild fails for it with the reason. A group whose
    // links cannot be listed throws with the file and the reason, never answers 0.
    virtual std::uint64_t GetChildCount() = 0;
    virtual bool GetChild(std::uint64_t index, INode** out, Core::IErrorCode** error) = 0;
    // 0 for a group, 1 for a dataset.
    virtual std::int32_t GetKind() const = 0;
    // True when a group or dataset exists at the path, a damaged one too (opening it fails with
    // the reason); never throws.
    virtual bool HasNode(const char* path) = 0;
    // The dataset behind a dataset node, read whole.
    virtual bool AsDataset(IDataset** out, Core::IErrorCode** error) = 0;
    virtual bool HasAttribute(const char* name) = 0;
    // One number for a single numeric value, a text for texts; several values become
    // one text, separated by ", ". The value must be empty (Null) on entry.
    virtual bool ReadAttribute(const char* name, ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::H5
