/*
 * Wraps an Eigen matrix as a reference-counted IMatrix, stored row by row so that raw pointers and
 * block copies agree on the order of entries.
 */
#pragma once

#include <Algorithms/Interfaces.h>
#include <Core/ObjectImpl.h>

#include <Eigen/Dense>

namespace Algorithms {

using DenseMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// IMatrix over a dense row-major Eigen matrix.
class EigenMatrix final : public Core::impl::ObjectImpl<IMatrix> {
public:
    EigenMatrix() = default;
    explicit EigenMatrix(DenseMatrix values) : m_values(std::move(values)) {}

    std::uint32_t GetRowCount() const override { return static_cast<std::uint32_t>(m_values.rows()); }
    std::uint32_t GetColumnCount() const override { return static_cast<std::uint32_t>(m_values.cols()); }
    bool CopyTo(double* destination, std::uint64_t count) const override;
    bool CopyFrom(const double* source, std::uint64_t count) override;
    void AcquireData(double** out) override;
    void ReleaseData(double** pointer) override;
    // Points into the matrix itself, so a Resize to another total size makes it invalid.
    double* GetData() override { return m_values.size() == 0 ? nullptr : m_values.data(); }
    // Eigen leaves the entries uninitialised when the total size changes, so they have to be
    // filled afterwards.
    void Resize(std::uint32_t rows, std::uint32_t columns) override { m_values.resize(rows, columns); }
    void Clone(IMatrix** out) const override;
    void Rescale(double a, double b) override;
    // NaN for an empty matrix.
    double GetMinimum() const override;
    double GetMaximum() const override;

    // Direct access for code in this library, which may also replace the matrix and its size.
    DenseMatrix& Values() { return m_values; }
    const DenseMatrix& Values() const { return m_values; }

private:
    DenseMatrix m_values;
};

} // namespace Algorithms
