/*
 * Wraps the exported factories so that a test can build a filled matrix, read one back as a vector
 * or get a quantiser in one call. Failures are recorded with EXPECT and the test goes on.
 */
#pragma once

// Matrices and quantisers made through the exports, for the texture tests.

#include <Algorithms/Exports.h>
#include <Core/Ptr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace IsolinesTests {

// The matrix is resized before the copy, so the values must fit rows times columns.
inline Core::Ptr<Algorithms::IMatrix> Matrix(std::uint32_t rows, std::uint32_t columns,
                                             const std::vector<double>& values) {
    Core::Ptr<Algorithms::IMatrix> matrix;
    EXPECT_TRUE(CreateMatrix(matrix.GetAddressOf()));
    matrix->Resize(rows, columns);
    EXPECT_TRUE(matrix->CopyFrom(values.data(), values.size()));
    return matrix;
}

// One factor is widened first, so the element count is multiplied in 64 bits.
inline std::vector<double> Values(Algorithms::IMatrix* matrix) {
    std::vector<double> values(std::uint64_t{matrix->GetRowCount()} * matrix->GetColumnCount());
    EXPECT_TRUE(matrix->CopyTo(values.data(), values.size()));
    return values;
}

// A quantiser with the limits 0 .. count - 1.
inline Core::Ptr<Algorithms::IQuantizer> Levels(int count) {
    // Levels(4) adds 0, 1, 2 and 3, in rising order.
    Core::Ptr<Algorithms::IQuantizer> quantizer;
    EXPECT_TRUE(CreateQuantizer(quantizer.GetAddressOf()));
    for (int i = 0; i < count; ++i)
        quantizer->AddLimit(i);
    return quantizer;
}

} // namespace IsolinesTests
