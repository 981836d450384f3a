// Every scanning kernel that this build has and this CPU runs, for the tests
// and fuzz targets that run each of them through the same cases.
#ifndef ROWVANE_TESTS_KERNELS_H
#define ROWVANE_TESTS_KERNELS_H

#include "scan.h"

// Calls check(rowvane::Kernel<Scan>(), name) for each kernel.
template <class Check>
void for_each_kernel(Check check) {
    check(rowvane::Kernel<rowvane::ScalarScan>(), "scalar");
#if defined(ROWVANE_HAVE_SSE2)
    check(rowvane::Kernel<rowvane::Sse2Scan>(), "SSE2");
    if (rowvane::cpu_has_avx2()) check(rowvane::Kernel<rowvane::Avx2Scan>(), "AVX2");
#endif
}

#endif
