/*
 * Maps pixel positions to world coordinates and back through one 4 x 4 row-major matrix. The
 * factories differ only in how they fill it and in the type number they record, 1 from parameters
 * and 2 from a full matrix. The mapping methods work on the matrix alone and ignore the type.
 * Copies and windows are new objects, so changing one with SetOrigin leaves its source as it was.
 */
#include "Transform.h"

#include <cmath>
#include <limits>

namespace Pixmill::impl {

Core::Ptr<TransformImpl> TransformImpl::FromParams(double pixelWidth, double pixelHeight, double originX,
                                                   double originY, double rotationX, double rotationY) {
    std::array<double, 16> m{pixelWidth, rotationX, 0, originX, rotationY, pixelHeight, 0, originY,
                             0,          0,         1, 0,       0,         0,           0, 1};
    return Core::Ptr<TransformImpl>::Adopt(new TransformImpl(1, m));
}

// Reads exactly 16 doubles, row by row; the pointer must not be null.
Core::Ptr<TransformImpl> TransformImpl::FromMatrix(const double* matrix) {
    std::array<double, 16> m{};
    for (int i = 0; i < 16; ++i)
        m[i] = matrix[i];
    return Core::Ptr<TransformImpl>::Adopt(new TransformImpl(2, m));
}

// Reorders GDAL's six values: gt[1] and gt[5] are the pixel sizes, gt[0] and gt[3] the origin,
// gt[2] and gt[4] the rotations.
Core::Ptr<TransformImpl> TransformImpl::FromGeoTransform(const double* gt) {
    return FromParams(gt[1], gt[5], gt[0], gt[3], gt[2], gt[4]);
}

Core::Ptr<TransformImpl> TransformImpl::CopyOf(ITransform* transform) {
    if (transform == nullptr)
        return nullptr;
    // Our own class is copied whole, type included. Another implementation is known only by its
    // parameters, so the copy becomes type 1 and loses its z scale and z origin.
    if (auto* ours = dynamic_cast<TransformImpl*>(transform))
        return Core::Ptr<TransformImpl>::Adopt(new TransformImpl(ours->m_type, ours->m_matrix));
    double scale[3] = {}, model[3] = {}, rotation[3] = {};
    transform->GetParameters(scale, model, rotation);
    return FromParams(scale[0], scale[1], model[0], model[1], rotation[0], rotation[1]);
}

// The pixel is taken at z = 0, so the third matrix column plays no part. Null outputs are skipped.
void TransformImpl::PixelToWorld(double column, double row, double* x, double* y, double* z) const {
    const auto& m = m_matrix;
    double wx = m[0] * column + m[1] * row + m[3];
    double wy = m[4] * column + m[5] * row + m[7];
    double wz = m[8] * column + m[9] * row + m[11];
    if (x != nullptr)
        *x = wx;
    if (y != nullptr)
        *y = wy;
    if (z != nullptr)
        *z = wz;
}

// Inverts the 2 x 2 part by Cramer's rule after taking off the origin and the share of z. With
// pixel sizes 2 and -2 and origin (100, 200), the point (110, 190) gives det = -4, dx = 10, dy =
// -10, hence column 5 and row 5.
void TransformImpl::WorldToPixel(double x, double y, double z, double* column, double* row) const {
    const auto& m = m_matrix;
    double det = m[0] * m[5] - m[1] * m[4];
    double c = std::numeric_limits<double>::quiet_NaN();
    double r = c;
    // A matrix that cannot be inverted yields NaN for both results rather than an error.
    if (det != 0 && std::isfinite(det)) {
        double dx = x - m[3] - m[2] * z;
        double dy = y - m[7] - m[6] * z;
        c = (m[5] * dx - m[1] * dy) / det;
        r = (m[0] * dy - m[4] * dx) / det;
    }
    if (column != nullptr)
        *column = c;
    if (row != nullptr)
        *row = r;
}

void TransformImpl::GetParameters(double* pixelScale, double* modelCoordinates, double* rotation) const {
    const auto& m = m_matrix;
    if (pixelScale != nullptr) {
        pixelScale[0] = m[0];
        pixelScale[1] = m[5];
        pixelScale[2] = m[10];
    }
    if (modelCoordinates != nullptr) {
        modelCoordinates[0] = m[3];
        modelCoordinates[1] = m[7];
        modelCoordinates[2] = m[11];
    }
    if (rotation != nullptr) {
        rotation[0] = m[1];
        rotation[1] = m[4];
        rotation[2] = 0;
    }
}

bool TransformImpl::Clone(ITransform** out) const {
    if (out == nullptr || *out != nullptr)
        return false;
    *out = new TransformImpl(m_type, m_matrix);
    return true;
}

void TransformImpl::SetOrigin(double x, double y, double z) {
    m_matrix[3] = x;
    m_matrix[7] = y;
    m_matrix[11] = z;
}

Core::Ptr<TransformImpl> TransformImpl::Window(double column, double row, double scaleX, double scaleY) const {
    std::array<double, 16> m = m_matrix;
    // The new origin comes from m_matrix, still unscaled, because column and row count pixels of
    // this image. Origin 100, pixel width 2, column 10 and scaleX 4 give origin 120 and pixel
    // width 8.
    PixelToWorld(column, row, &m[3], &m[7], &m[11]);
    m[0] *= scaleX;
    m[4] *= scaleX;
    m[8] *= scaleX;
    m[1] *= scaleY;
    m[5] *= scaleY;
    m[9] *= scaleY;
    return Core::Ptr<TransformImpl>::Adopt(new TransformImpl(m_type, m));
}

// Writes six values and drops everything about z.
void TransformImpl::ToGeoTransform(double* gt) const {
    const auto& m = m_matrix;
    gt[0] = m[3];
    gt[1] = m[0];
    gt[2] = m[1];
    gt[3] = m[7];
    gt[4] = m[4];
    gt[5] = m[5];
}

} // namespace Pixmill::impl
