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

// The sample that 95 % of the samples do not exceed (nearest rank); -1 for none.
inline double percentile95(std::vector<double> samples)
{
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    const size_t rank = (samples.size() * 95 + 99) / 100;
    return samples[rank - 1];
}
