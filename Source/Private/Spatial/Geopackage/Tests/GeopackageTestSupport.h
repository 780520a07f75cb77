/*
 * Builds the layers that the reader and writer tests save and compare, and sends logged errors to
 * the test output. MakeParcels derives its content from a count and a seed, so a test can compare
 * a loaded file with the layer in memory. The log hook is installed by a global GoogleTest
 * environment, which runs before the first test; a test may replace the hook for a while but has
 * to put it back.
 */
#pragma once

#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <Data/Structures/ValueType.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace GeopackageTesting {

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using ValueType = Data::Structures::ValueType;
namespace Gp = ZR::Spatial::Shape::Backends::Geopackage;

// Errors the back end logs go to the test output (installed after the platform's
// own receiver, which static initialisation sets up).
class LogToStderr : public ::testing::Environment {
public:
    void SetUp() override {
        Platform::Logger::SetLogHook(
            [](std::int32_t level, const char* function, const char*, std::int32_t, const char* message) {
                if (level >= Platform::Logger::LevelError)
                    std::fprintf(stderr, "[log %d] %s: %s\n", level, function, message);
            });
    }
};
// An inline variable exists once in the program, so the environment is registered once however
// many test files include this header. GoogleTest takes ownership and deletes it.
inline ::testing::Environment* const LogEnvironment = ::testing::AddGlobalTestEnvironment(new LogToStderr);

inline const std::string DataFolder = "TestingData/Geopackage";

// Runs Debian's Python with a script of the test data and its arguments.
inline ZrTesting::CommandResult RunDataScript(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/python3", DataFolder + "/" + script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ZrTesting::RunCommand(command);
}

// A polygon layer "parcels" of n squares with an integer, a real and a text column.
inline Core::Ptr<ShapeLayerImpl> MakeParcels(int n, unsigned seed = 7) {
    auto layer = CreateShapeLayer(3);
    layer->SetName("parcels");
    AttributeHeader* code = layer->AddHeaderObject("code", static_cast<std::int32_t>(ValueType::Int64));
    AttributeHeader* area = layer->AddHeaderObject("area", static_cast<std::int32_t>(ValueType::Double));
    AttributeHeader* name = layer->AddHeaderObject("name", static_cast<std::int32_t>(ValueType::String));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, 1000.0), size(0.5, 20.0);
    for (int i = 0; i < n; ++i) {
        // The draws happen in this order for each parcel, so equal seeds give equal parcels.
        const double x = position(random), y = position(random), s = size(random);
        // The fifth point repeats the first and closes the ring.
        std::vector<ShapeLayerImpl::Point> ring = {
            {x, y, 0}, {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}, {x, y, 0}};
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const ShapeLayerImpl::Point>(ring));
        // From the second parcel on, the code exceeds a signed 32-bit integer, so narrowing it
        // anywhere shows.
        shape->SetAttributeValue(code, Data::Variant(static_cast<std::int64_t>(i) * 3000000000LL), false);
        shape->SetAttributeValue(area, Data::Variant(s * s), false);
        // The letter outside ASCII makes the tests cover text encoding too.
        shape->SetAttributeValue(name, Data::Variant::FromString("Parcela č. " + std::to_string(i)), false);
    }
    return layer;
}

} // namespace GeopackageTesting
