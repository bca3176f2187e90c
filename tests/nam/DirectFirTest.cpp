#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "nam/direct_fir.h"
#include "realtime/RealtimeGuard.h"
#include "support/ModelRender.h"

using tovir::test::testSignal;

// Kernel lengths around whole packets of 16 taps and output counts around the groups of outputs summed at once:
// every form the processor can run gives the same bits as the first, each output is the same whether computed
// in a block or alone, and all are the convolution in double to rounding.
TEST (DirectFir, EveryFormAndGroupingGivesTheSameConvolution)
{
    for (const int length : { 1, 15, 16, 17, 33, 64, 100, 512, 513 })
        for (const int count : { 1, 3, 4, 5, 8, 9, 13, 128, 131 })
        {
            const auto kernel = testSignal (static_cast<size_t> (length), 2);
            const auto input = testSignal (static_cast<size_t> (count + length - 1), 7);
            std::vector<float> first;
            for (const auto form : nam::direct_fir::availableKernels())
            {
                std::vector<float> output (static_cast<size_t> (count) + 1, 42.0f);
                {
                    const tovir::RealtimeScope realtime;
                    form (kernel.data(), length, input.data(), output.data(), count);
                }
                EXPECT_EQ (output.back(), 42.0f) << length << " taps, " << count << " outputs: wrote past the end";
                output.pop_back();
                if (first.empty())
                    first = output;
                else
                    EXPECT_EQ (output, first) << length << " taps, " << count << " outputs: forms differ";

                for (int i = 0; i < count; ++i)
                {
                    float alone = 0.0f;
                    form (kernel.data(), length, input.data() + i, &alone, 1);
                    EXPECT_EQ (alone, output[static_cast<size_t> (i)]) << length << " taps, output " << i << " of " << count;
                    double exact = 0.0;
                    for (int k = 0; k < length; ++k)
                        exact += static_cast<double> (kernel[static_cast<size_t> (k)]) * input[static_cast<size_t> (i + k)];
                    EXPECT_NEAR (output[static_cast<size_t> (i)], exact, 1e-6 * length) << length << " taps, output " << i;
                }
            }
            std::vector<float> viaChoice (static_cast<size_t> (count));
            nam::directFir (kernel.data(), length, input.data(), viaChoice.data(), count);
            EXPECT_EQ (viaChoice, first) << length << " taps, " << count << " outputs: directFir runs the first form";
        }
}
