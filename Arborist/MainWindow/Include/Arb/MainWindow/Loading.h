#pragma once

// The network loaders of the start-up data loading: each runs on its own thread and hands its
// layer or its failure back in a result that the UI thread reads after the join.

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace Arb {

// A layer or an error, never both.
class LoadResult {
public:
    LoadResult() = default;
    explicit LoadResult(Core::Ptr<ZR::Interfaces::IShapeLayer> layer) : m_layer(std::move(layer)) {}
    explicit LoadResult(Core::ErrorCode error) : m_error(std::move(error)) {}

    bool HasError() const noexcept { return !m_error.IsEmpty(); }
    // The layer; an error result raises its text.
    const Core::Ptr<ZR::Interfaces::IShapeLayer>& GetLayer() const;

private:
    Core::Ptr<ZR::Interfaces::IShapeLayer> m_layer;
    Core::ErrorCode m_error;
};

// Runs the loader; a standard exception becomes "<message>\n\t<cause>", logged at FATAL and
// returned as the result's error.
LoadResult call_and_make_error(const std::function<Core::Ptr<ZR::Interfaces::IShapeLayer>()>& loader,
                               const std::string& message);

// The colour index of a year-month on a scale of `colors` colours that runs from `years` years
// before `current` (year x 100 + month) up to it: months are counted (year x 12 + month), values
// outside the scale are clamped to its ends.
std::int32_t TimemapColorIndex(std::int32_t yearMonth, std::int32_t current, std::int32_t years, std::int32_t colors);

} // namespace Arb
