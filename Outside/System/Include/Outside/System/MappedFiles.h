#pragma once

// Files with a mapped view in this process, by device and inode. Shrinking a mapped file
// would fault every reader of its view, so the file layer of any library asks here before
// it truncates; the original platform refuses that for the whole process, so the count
// lives in this one shared library, not in each library's copy of the file layer.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZRSYSTEM_API
#define ZRSYSTEM_API __attribute__((visibility("default")))
#endif

// Counts one more view of the file. Returns 0 or ENOMEM.
ZRSYSTEM_API int ZRSystem_AddMappedFile(uint64_t device, uint64_t inode);
// Counts one view less; a file without views is forgotten.
ZRSYSTEM_API void ZRSystem_RemoveMappedFile(uint64_t device, uint64_t inode);
// 1 while the file has a view in this process, else 0.
ZRSYSTEM_API int ZRSystem_IsFileMapped(uint64_t device, uint64_t inode);

#ifdef __cplusplus
}
#endif
