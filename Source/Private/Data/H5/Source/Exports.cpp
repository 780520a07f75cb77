/*
 * Opens files, datasets and nodes for callers that hold only the interfaces. The bodies run inside
 * Core::CallBoundary, argument checks included, so that a failed check takes the same way out as
 * any other error. Results are written to `out` last, once the work has succeeded, and Detach
 * leaves the caller to hold them.
 */
#include "Objects.h"

#include <Core/ErrorCode.h>
#include <ZR/Data/H5/Exports.h>

#include <stdexcept>

using namespace ZR::Data::H5::impl;

ZR_EXPORT bool ZRDataH5_OpenFile(const char* path, ZR::Interfaces::H5::IFile** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        *out = new FileImpl(path);
        return true;
    });
}

ZR_EXPORT bool ZRDataH5_OpenDataset(ZR::Interfaces::H5::INode* node, const char* path,
                                    ZR::Interfaces::H5::IDataset** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(node);
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        // INode has no ReadDataset, so another implementation of the interface cannot be used here
        // and is refused.
        auto* own = dynamic_cast<NodeImpl*>(node);
        if (own == nullptr)
            throw std::runtime_error("The node does not come from this library");
        *out = own->Open(path)->ReadDataset().Detach();
        return true;
    });
}

ZR_EXPORT bool ZRDataH5_OpenNodeFromDataset(ZR::Interfaces::H5::IDataset* dataset, ZR::Interfaces::H5::INode** out,
                                            Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(dataset);
        Core::CheckOutPointer(out);
        // Node() belongs to DatasetImpl and not to IDataset, hence the cast.
        auto* own = dynamic_cast<DatasetImpl*>(dataset);
        if (own == nullptr)
            throw std::runtime_error("The dataset does not come from this library");
        *out = Core::Ptr<NodeImpl>(own->Node()).Detach();
        return true;
    });
}
