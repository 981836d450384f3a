// Every scanning kernel that this build has and this CPU runs, for the tests
// and fuzz targets that run each of them through the same cases.
#ifndef ROWVANE_TESTS_KERNELS_H
#define ROWVANE_TESTS_KERNELS_H

#include <cstddef>
#include <type_traits>

#include "scan.h"

template <class Scan>
const char* kernel_name() {
    if (std::is_same<Scan, rowvane::ScalarScan>::value) return "scalar";
#if defined(ROWVANE_HAVE_SSE2)
    if (std::is_same<Scan, rowvane::Sse2Scan>::value) return "SSE2";
    if (std::is_same<Scan, rowvane::Avx2Scan>::value) return "AVX2";
#elif defined(ROWVANE_HAVE_NEON)
    if (std::is_same<Scan, rowvane::NeonScan>::value) return "NEON";
#endif
    return "unknown";
}

// Calls check(rowvane::Kernel<Scan>(), name) for each kernel.
template <class Check>
void for_each_kernel(Check check) {
    check(rowvane::Kernel<rowvane::ScalarScan>(), kernel_name<rowvane::ScalarScan>());
    if (!std::is_same<rowvane::FastScan, rowvane::ScalarScan>::value) {
        check(rowvane::Kernel<rowvane::FastScan>(), kernel_name<rowvane::FastScan>());
    }
#if defined(ROWVANE_HAVE_AVX2)
    if (rowvane::cpu_has_avx2()) check(rowvane::Kernel<rowvane::Avx2Scan>(), "AVX2");
#endif
}

#endif
