/*
 * Wraps the library's factory functions for the tests and turns their result flag and error object
 * into exceptions. Systems come from the EPSG registry or from a definition text, and
 * Transformation joins two of them on the chosen path. A test can therefore chain these calls
 * without checking each one, and can compare the library's own error text through what().
 */
#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace ProjectionTests {

using ZR::Interfaces::ICrs;
using ZR::Interfaces::ICrsTransformation;
using ZR::Interfaces::IEpsg;

// Selects the factory function that Transformation calls.
enum class Path { Direct, ThroughWgs84, NoOp };

inline Core::Ptr<IEpsg> MakeEpsg() {
    Core::Ptr<IEpsg> epsg;
    if (!ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf()))
        throw std::runtime_error("no EPSG registry");
    return epsg;
}

// Makes a registry for this one call and lets it go on return; callers keep just the system.
inline Core::Ptr<ICrs> EpsgCrs(std::int32_t code) {
    Core::Ptr<ICrs> crs;
    if (!MakeEpsg()->CreateCrs(code, crs.GetAddressOf()))
        throw std::runtime_error("no system for EPSG:" + std::to_string(code));
    return crs;
}

// The system of a definition; throws the library's error text.
inline Core::Ptr<ICrs> DefinitionCrs(const std::string& definition, const char* name = "") {
    Core::Ptr<ICrs> crs;
    Core::ErrorCode error;
    bool ok =
        ZRSpatialProjection_CreateCrsFromOgcWkt(definition.c_str(), name, crs.GetAddressOf(), error.GetAddressOf());
    // Looked at before the flag, so that the library's own message is thrown whenever there is
    // one.
    if (error)
        throw std::runtime_error(std::string(error.GetMessage()));
    if (!ok || !crs)
        throw std::runtime_error("no system and no error");
    return crs;
}

// Null systems are passed on unchecked, which lets a test see how the library answers them.
inline Core::Ptr<ICrsTransformation> Transformation(ICrs* source, ICrs* target, Path path) {
    Core::Ptr<ICrsTransformation> transformation;
    Core::ErrorCode error;
    // Stays false for a value outside the enumeration, which then ends in the exception at the
    // bottom.
    bool ok = false;
    switch (path) {
    case Path::Direct:
        ok = ZRSpatialProjection_CreateCrsTransformation(source, target, transformation.GetAddressOf(),
                                                         error.GetAddressOf());
        break;
    case Path::ThroughWgs84:
        ok = ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform(
            source, target, transformation.GetAddressOf(), error.GetAddressOf());
        break;
    case Path::NoOp:
        ok = ZRSpatialProjection_CreateCrsNoOpTransformation(source, target, transformation.GetAddressOf(),
                                                             error.GetAddressOf());
        break;
    }
    if (error)
        throw std::runtime_error(std::string(error.GetMessage()));
    if (!ok || !transformation)
        throw std::runtime_error("no transformation and no error");
    return transformation;
}

using ZrTesting::RunShell;

// Command output ends with a line break; without this an exact comparison with the library's text
// would fail.
inline std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace ProjectionTests
