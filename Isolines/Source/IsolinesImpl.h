/*
 * Declares a contour finder that takes a TIFF image and a band of values from low to high, for a
 * window or a whole image, and leaves its paths in one result object. That object is made in the
 * constructor, so GetResult has something to return even before the first computation.
 */
#pragma once

#include "IsolinesResultImpl.h"

#include <Algorithms/Interfaces.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

namespace Algorithms {

// Contours by marching squares over a 0/1 band mask with a zero border.
class IsolinesImpl final : public Core::impl::ObjectImpl<IIsolines> {
public:
    IsolinesImpl() : m_result(Core::MakeObject<IsolinesResultImpl>()) {}

    bool ComputeWindow(Pixmill::ITiffImage* image, double low, double high, std::int32_t minX, std::int32_t minY,
                       std::int32_t maxX, std::int32_t maxY, Core::IErrorCode** error) override;
    bool Compute(Pixmill::ITiffImage* image, double low, double high, Core::IErrorCode** error) override;
    bool ComputeAtLeast(Pixmill::ITiffImage* image, double low, Core::IErrorCode** error) override;
    // No reference is added here; the pointer is the one m_result holds.
    IIsopathsResult* GetResult() override { return m_result.GetRaw(); }
    void ClearResult() override;

private:
    void Run(Pixmill::ITiffImage* image, double low, double high, std::int32_t minX, std::int32_t minY,
             std::int32_t maxX, std::int32_t maxY);

    std::int64_t m_nextId = 1;
    Core::Ptr<IsolinesResultImpl> m_result;
};

} // namespace Algorithms
