/*
 * Checks raw LAS header bytes for values that would keep the points from being read, and derives
 * the print precision from a coordinate scale. Both functions work from their arguments alone and
 * keep no state.
 */
#include "LasHeaderCheck.h"

#include "PointRecords.h"

#include <algorithm>
#include <cmath>

namespace LasHeaderCheck {

namespace {

std::string Number(std::uint64_t value) { return std::to_string(value); }

// The header size of each LAS 1.x.
constexpr std::uint16_t StandardHeaderSizes[5] = {227, 227, 227, 235, 375};

} // namespace

std::optional<std::string> Fault(const std::uint8_t* header, std::uint64_t fileSize) {
    using LasRecords::Load;
    const unsigned minor = header[LasRecords::VersionMinor];
    const std::uint16_t headerSize = Load<std::uint16_t>(header + LasRecords::HeaderSize);
    // A version other than 1.0 to 1.4 skips this test, which also keeps minor inside the table.
    if (header[LasRecords::VersionMajor] == 1 && minor <= 4 && headerSize < StandardHeaderSizes[minor])
        return "the header size " + Number(headerSize) + " is below the " + Number(StandardHeaderSizes[minor]) +
               " bytes of LAS 1." + Number(minor);
    const std::uint32_t pointsAt = Load<std::uint32_t>(header + LasRecords::OffsetToPointData);
    // An offset equal to fileSize passes: the point data is then empty.
    if (pointsAt < headerSize || pointsAt > fileSize)
        return "the point data offset " + Number(pointsAt) + " lies outside the file (" + Number(headerSize) + " to " +
               Number(fileSize) + ")";
    for (int axis = 0; axis < 3; ++axis) {
        const double scale = Load<double>(header + LasRecords::XScale + 8 * axis);
        const double offset = Load<double>(header + LasRecords::XOffset + 8 * axis);
        if (!std::isfinite(scale) || scale == 0 || !std::isfinite(offset))
            return std::string(
                "the header's scale factors and offsets must be finite numbers and the scale factors not 0");
        // Each axis stores its maximum and then its minimum, so the bounds step by 16 bytes where
        // the scales and offsets step by 8.
        if (!std::isfinite(Load<double>(header + LasRecords::MaxX + 16 * axis)) ||
            !std::isfinite(Load<double>(header + LasRecords::MinX + 16 * axis)))
            return std::string("the header's bounds are not finite numbers");
    }
    return std::nullopt;
}

int ScaleDecimals(double scale) {
    scale = std::fabs(scale);
    if (!std::isfinite(scale) || scale == 0)
        return 6;
    double power = 1;
    for (int decimals = 0; decimals <= 9; ++decimals, power *= 10) {
        const double scaled = scale * power;
        const double whole = std::round(scaled);
        // The relative tolerance absorbs binary rounding: 0.0025 gives 0.025, 0.25, 2.5 and then
        // 25, the first whole value, so 4 decimals. Asking for whole >= 1 keeps a tiny scale from
        // passing as 0.
        if (whole >= 1 && std::fabs(scaled - whole) <= 1e-12 * whole)
            return decimals;
    }
    // A scale that is no decimal fraction: enough decimals to tell neighbouring values apart.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(scale))), 0, 9);
}

} // namespace LasHeaderCheck
