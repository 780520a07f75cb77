/*
 * Moves values in and out of the matrix as one row-major block and hands out its storage under a
 * reference that AcquireData takes and ReleaseData gives back.
 */
#include "EigenMatrix.h"

#include <cstring>
#include <limits>

namespace Algorithms {

bool EigenMatrix::CopyTo(double* destination, std::uint64_t count) const {
    // Widened before multiplying: 70000 by 70000 entries would overflow 32 bits.
    if (count != std::uint64_t{GetRowCount()} * GetColumnCount())
        return false;
    if (count != 0)
        std::memcpy(destination, m_values.data(), count * sizeof(double));
    return true;
}

bool EigenMatrix::CopyFrom(const double* source, std::uint64_t count) {
    if (count != std::uint64_t{GetRowCount()} * GetColumnCount())
        return false;
    if (count != 0)
        std::memcpy(m_values.data(), source, count * sizeof(double));
    return true;
}

void EigenMatrix::AcquireData(double** out) {
    if (out == nullptr)
        return;
    // The caller gets the live storage, not a copy.
    AddReference();
    *out = GetData();
}

void EigenMatrix::ReleaseData(double** pointer) {
    if (pointer == nullptr)
        return;
    *pointer = nullptr;
    // Last, because it may end this object's life.
    Release();
}

void EigenMatrix::Clone(IMatrix** out) const {
    if (out != nullptr)
        *out = new EigenMatrix(m_values);
}

// Maps a to 0 and b to 1 without clamping: with 10 and 20, 15 becomes 0.5 and 25 becomes 1.5.
void EigenMatrix::Rescale(double a, double b) {
    double range = b - a;
    double* values = m_values.data();
    for (Eigen::Index i = 0; i < m_values.size(); ++i)
        values[i] = (values[i] - a) / range;
}

double EigenMatrix::GetMinimum() const {
    return m_values.size() == 0 ? std::numeric_limits<double>::quiet_NaN() : m_values.minCoeff();
}

double EigenMatrix::GetMaximum() const {
    return m_values.size() == 0 ? std::numeric_limits<double>::quiet_NaN() : m_values.maxCoeff();
}

} // namespace Algorithms
