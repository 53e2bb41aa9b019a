#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The median of the samples, the mean of the two middle ones for an even count; -1 for none.
inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}
