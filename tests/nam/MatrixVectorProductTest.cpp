/*
 * Multiplies test matrices of many shapes by a vector with each available kernel and compares the
 * results with a plain sum in double, with each other and with the default process call. The
 * weights are set once per shape, before any kernel runs, and output buffers are sized by the
 * padded row count, not by the matrix's own rows.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "nam/matrix_vector_product.h"
#include "realtime/RealtimeGuard.h"
#include "support/ModelRender.h"

using tovir::test::testSignal;

namespace
{
struct Shape
{
    Eigen::Index rows, depth;
};

Eigen::MatrixXf matrixFrom (const std::vector<float>& values, Eigen::Index rows, Eigen::Index columns)
{
    // The map only views the values, column by column; returning a MatrixXf copies them, so
    // callers may pass a temporary vector.
    return Eigen::Map<const Eigen::MatrixXf> (values.data(), rows, columns);
}
} // namespace

// Rows and columns around whole packets of 16 rows, groups of four packets and the four partial sums, against
// the product in double; every kernel the processor can run gives the same bits, and the padding rows are zero.
TEST (MatrixVectorProduct, EveryShapeAndKernelGivesTheProduct)
{
    const Shape shapes[] = { { 1, 1 }, { 4, 2 }, { 15, 3 }, { 16, 4 }, { 17, 5 }, { 32, 9 },
                             { 44, 13 }, { 64, 17 }, { 80, 6 }, { 100, 33 }, { 132, 35 }, { 256, 64 } };
    for (const auto& shape : shapes)
    {
        const auto weights = matrixFrom (testSignal (static_cast<size_t> (shape.rows * shape.depth), 3), shape.rows, shape.depth);
        const auto bias = matrixFrom (testSignal (static_cast<size_t> (shape.rows), 4), shape.rows, 1);
        const auto input = testSignal (static_cast<size_t> (shape.depth), 5);
        nam::MatrixVectorProduct product;
        product.setWeights (weights, bias);
        ASSERT_EQ (product.getPaddedRows() % 16, 0);
        ASSERT_GE (product.getPaddedRows(), shape.rows);

        std::vector<float> first;
        for (const auto kernel : nam::MatrixVectorProduct::availableKernels())
        {
            // Filled with 42 so that a padding row the kernel leaves unwritten fails the check for
            // zero below.
            std::vector<float> output (static_cast<size_t> (product.getPaddedRows()), 42.0f);
            {
                const tovir::RealtimeScope realtime;
                product.processWith (kernel, input.data(), output.data());
            }
            for (Eigen::Index r = 0; r < shape.rows; ++r)
            {
                double exact = bias (r);
                for (Eigen::Index j = 0; j < shape.depth; ++j)
                    exact += static_cast<double> (weights (r, j)) * input[static_cast<size_t> (j)];
                // Rounding errors add up with the number of terms, so the tolerance grows with
                // depth: 1e-5 for 1 column, 6.4e-4 for 64.
                EXPECT_NEAR (output[static_cast<size_t> (r)], exact, 1e-5 * static_cast<double> (shape.depth))
                    << shape.rows << "x" << shape.depth << " row " << r;
            }
            for (auto r = static_cast<size_t> (shape.rows); r < output.size(); ++r)
                EXPECT_EQ (output[r], 0.0f) << shape.rows << "x" << shape.depth << " padding row " << r;
            // An output has at least one row, so an empty vector means that no kernel has run yet
            // for this shape.
            if (first.empty())
                first = output;
            else
                EXPECT_EQ (output, first) << shape.rows << "x" << shape.depth << ": kernels differ";
        }

        std::vector<float> viaProcess (static_cast<size_t> (product.getPaddedRows()));
        product.process (input.data(), viaProcess.data());
        // This also fails if no kernel was available, since first would then still be empty.
        EXPECT_EQ (viaProcess, first) << "process runs the first kernel";
    }
}
