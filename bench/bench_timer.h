#pragma once
// Wall-clock timing for the benchmarks: the best of a few runs, in seconds.

#include <algorithm>
#include <chrono>

template <typename Work>
double BestSeconds(int runs, Work&& work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Keeps the optimiser from dropping a result.
template <typename T>
void KeepResult(const T& value)
{
    asm volatile("" : : "g"(&value) : "memory");
}
