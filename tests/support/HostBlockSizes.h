#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

namespace tovir::test
{
/** Host block sizes that add up to `total`: all `fixed` long (the last one shorter), or with `fixed` 0 a
    pattern that changes from block to block, around and across partition boundaries. */
inline std::vector<int> hostBlockSizes (int fixed, int total)
{
    static constexpr int varying[] = { 1, 127, 128, 7, 300, 64, 2048, 5, 129, 512, 33 };
    std::vector<int> sizes;
    for (int done = 0, i = 0; done < total; ++i)
    {
        const int size = std::min (total - done, fixed > 0 ? fixed : varying[(size_t) i % std::size (varying)]);
        sizes.push_back (size);
        done += size;
    }
    return sizes;
}
} // namespace tovir::test
