#pragma once

#include <Core/Ptr.h>
#include <ZR/Interfaces/IRasterObject.h>

#include <cstdint>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

// Binary operations of PerformImageArithmetic: K the target value, L the operands' value.
enum ImageArithmeticOperation : std::int32_t {
    Add = 0,
    Substract = 1,
    Multiply = 2,
    Divide = 3,
    Blend = 4,
    Union = 5,
    Intersect = 6,
    Difference = 7,
    Xor = 8,
};

// Unary operations of PerformImageArithmeticOnSelf.
enum ImageSelfOperation : std::int32_t {
    Absolute = 0,
    Invert = 1,
    ClampNegative = 2,
    Negate = 3,
};

// The operation's name ("Add", ...); empty for a value without one.
const char* GetImageArithmeticOperationName(int operation) noexcept;

// Combines every valid target pixel with the largest value the operands hold at its
// centre; pixels no operand covers keep their value. An unknown operation is refused
// before any pixel changes.
void PerformImageArithmetic(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                            const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& operands, int operation,
                            double factor);
// Applies the unary operation to every valid pixel; an unknown operation is refused.
void PerformImageArithmeticOnSelf(const Core::Ptr<ZR::Interfaces::IRasterObject>& target, int operation);

} // namespace ZR::Spatial::Raster::RasterUtils
