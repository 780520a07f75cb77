/*
 * Declares a quantiser whose only state is its list of limits; with no limits or a NaN value,
 * Quantize answers level 0.
 */
#pragma once

#include <Algorithms/Interfaces.h>
#include <Core/ObjectImpl.h>

#include <vector>

namespace Algorithms {

// Grey levels from ascending limits: level k holds (limit[k - 1], limit[k]].
class QuantizerImpl final : public Core::impl::ObjectImpl<IQuantizer> {
public:
    std::uint32_t Quantize(double value) const override;
    std::uint32_t GetLimitCount() const override { return static_cast<std::uint32_t>(m_limits.size()); }
    double GetLimit(std::int32_t index) const override;
    bool AddLimit(double value) override;
    void ClearLimits() override { m_limits.clear(); }
    void SetUniformLimits(double min, double max, std::int32_t count) override;
    void LearnLimits(IMatrix* matrix, std::int32_t minimumOccurrences, std::int32_t maximumLevels) override;

private:
    // Quantize and AddLimit search this by bisection, so it has to stay ascending; AddLimit
    // inserts at the sorted position for that reason.
    std::vector<double> m_limits;
};

} // namespace Algorithms
