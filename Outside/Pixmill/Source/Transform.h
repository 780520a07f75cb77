#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Pixmill/Interfaces.h>

#include <array>

namespace Pixmill::impl {

// Both kinds of transform as one row-major 4 x 4 matrix from (column, row, z, 1) to
// (x, y, z, 1). A tie-point transform keeps its six parameters in the matrix:
// x = originX + column * pixelWidth + row * rotationX, y = originY + column * rotationY + row * pixelHeight,
// the same mapping as GDAL's geotransform (originX, pixelWidth, rotationX, originY, rotationY, pixelHeight).
class TransformImpl final : public Core::impl::ObjectImpl<ITransform> {
public:
    static Core::Ptr<TransformImpl> FromParams(double pixelWidth, double pixelHeight, double originX, double originY,
                                               double rotationX, double rotationY);
    static Core::Ptr<TransformImpl> FromMatrix(const double* matrix);
    static Core::Ptr<TransformImpl> FromGeoTransform(const double* geoTransform);
    // A copy of any transform, through its parameters when it is not one of ours.
    static Core::Ptr<TransformImpl> CopyOf(ITransform* transform);

    void PixelToWorld(double column, double row, double* x, double* y, double* z) const override;
    void WorldToPixel(double x, double y, double z, double* column, double* row) const override;
    void GetParameters(double* pixelScale, double* modelCoordinates, double* rotation) const override;
    std::int32_t GetTransformType() const override { return m_type; }
    bool Clone(ITransform** out) const override;
    void SetOrigin(double x, double y, double z) override;

    // The transform of the window whose pixel (0, 0) is pixel (column, row) here, with
    // pixels scaled by (scaleX, scaleY).
    Core::Ptr<TransformImpl> Window(double column, double row, double scaleX, double scaleY) const;
    void ToGeoTransform(double* geoTransform) const;
    const std::array<double, 16>& Matrix() const { return m_matrix; }

private:
    TransformImpl(std::int32_t type, const std::array<double, 16>& matrix) : m_type(type), m_matrix(matrix) {}

    std::int32_t m_type;
    std::array<double, 16> m_matrix;
};

} // namespace Pixmill::impl
