// Every scanning kernel that this build has and this CPU runs, for the tests
// and fuzz targets that run each of them through the same cases.
#ifndef ROWVANE_TESTS_KERNELS_H
#define ROWVANE_TESTS_KERNELS_H

#include "scan.h"

// Calls each(rowvane::Kernel<Scan>()) for each kernel of the build's list,
// in its order.
template <class Each, class... Kernels>
void for_each_in(rowvane::KernelList<Kernels...>, Each each) {
    (each(Kernels()), ...);
}
template <class Each>
void for_each_listed_kernel(Each each) {
    for_each_in(rowvane::Kernels(), each);
}

// Calls check(rowvane::Kernel<Scan>(), name) for each kernel this CPU runs.
template <class Check>
void for_each_kernel(Check check) {
    for_each_listed_kernel([&](auto kernel) {
        using K = decltype(kernel);
        if (!K::kAsks || K::kAsk()) check(kernel, K::kName);
    });
}

#endif
