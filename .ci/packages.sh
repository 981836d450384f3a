# The Debian packages each kind of build needs, one list each. Sourced by the
# CI scripts and bench/run.sh; the README's install lines name the same.

# The library, its tests and the example programs (the presets use Ninja).
packages_build=(cmake ninja-build g++ googletest libgtest-dev)
# The suite on other processors and standard libraries: Linux arm64 and
# x86-64 processors without AVX2 under qemu-user, and clang with libc++.
packages_other_cpus=(qemu-user g++-aarch64-linux-gnu clang-14 libc++-14-dev libc++abi-14-dev)
# A host that links through pkg-config.
packages_pkg_config=(pkgconf)
# The Windows (mingw-w64, run under wine) and macOS (clang-14, ld64.lld)
# cross builds. The macOS SDK files also need npm, which is left out here:
# Debian's npm conflicts with a nodejs from elsewhere that brings its own.
packages_cross=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine
  clang-14 lld-14 llvm-14)
# The Windows build with Microsoft's ABI (clang-cl, lld-link, the MSVC-ABI
# kit's import libraries and wine's headers), besides the cross tools.
packages_msvc=(clang-14 lld-14 llvm-14 wine64 wine libwine-dev mingw-w64-tools mingw-w64-x86-64-dev)
# The Debian packages' checks; and, installed by .ci/debian.sh for its own
# length only, the arm64 C and C++ libraries that its arm64 packages depend
# on (dpkg's multiarch: `dpkg --add-architecture arm64`).
packages_debian=(lintian dpkg-dev fakeroot)
packages_debian_arm64=(libstdc++6:arm64)
# The libFuzzer build.
packages_fuzz=(clang libclang-rt-14-dev)
# The benchmarks' peers and Google Benchmark; clang and libc++ for the builds
# with them, and llvm for the check of those builds' symbols.
packages_bench=(libbenchmark-dev libcsv-dev clang-14 libc++-14-dev libc++abi-14-dev llvm-14)
