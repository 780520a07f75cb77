#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <ZR/Interfaces/H5/IFile.h>

// Opens an HDF5 or netCDF-4 file for reading.
ZR_EXPORT bool ZRDataH5_OpenFile(const char* path, ZR::Interfaces::H5::IFile** out, Core::IErrorCode** error);
// The dataset at a path below a node, read whole.
ZR_EXPORT bool ZRDataH5_OpenDataset(ZR::Interfaces::H5::INode* node, const char* path,
                                    ZR::Interfaces::H5::IDataset** out, Core::IErrorCode** error);
// The node of a dataset, for its attributes.
ZR_EXPORT bool ZRDataH5_OpenNodeFromDataset(ZR::Interfaces::H5::IDataset* dataset, ZR::Interfaces::H5::INode** out,
                                            Core::IErrorCode** error);
