#!/usr/bin/env bash
# CI: the Debian packages (docs/linux.md). Builds librowvane1, librowvane-dev
# and rowvane-show for amd64 and, cross-built, for arm64 with `cpack -G DEB`,
# checks their names, versions and files and runs lintian on them (no error,
# and no warning beyond those docs/linux.md lists). Then installs each
# architecture's packages into this machine's /usr with dpkg, builds a host
# against them by pkg-config and by find_package and runs it (arm64 under
# qemu-user, with the arm64 C and C++ libraries that dpkg's multiarch
# installs), runs the installed rowvane-show, removes the packages, and
# checks that no file is left behind. Needs root.
#
# Those arm64 libraries (libc6:arm64 and what libstdc++6:arm64 needs) are
# installed for the length of the script only, and removed at its end with
# the architecture, where it was not there before: while they are in
# /usr/lib/aarch64-linux-gnu, a program run by `qemu-aarch64 -L
# /usr/aarch64-linux-gnu` (the arm64 preset's tests) loads their libc beside
# the cross toolchain's dynamic loader, a mismatch that hangs some of them.
# Nothing else may run arm64 programs on the machine meanwhile.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
source_dir=$PWD

. .ci/packages.sh
bash .ci/install-missing.sh "${packages_build[@]}" "${packages_pkg_config[@]}" make \
  "${packages_other_cpus[@]}" "${packages_debian[@]}"
export CMAKE_GENERATOR=Ninja

version=$(sed -n 's/^project(Rowvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
work=$(mktemp -d "${TMPDIR:-/tmp}/rowvane-debian.XXXXXX")
installed=()
arm64_packages() { dpkg-query -W -f '${Package}:${Architecture} ${db:Status-Abbrev}\n' 2>/dev/null |
  awk '$1 ~ /:arm64$/ && $2 ~ /^.i/ {print $1}' | sort; }
arm64_before=$(arm64_packages)
arm64_added=false
# Whatever happens, the machine is left as it was: without Rowvane's
# packages, and without the arm64 libraries and architecture it lacked.
cleanup() {
  if ((${#installed[@]})); then dpkg --purge "${installed[@]}" >/dev/null || true; fi
  local added
  added=$(comm -13 <(echo "$arm64_before") <(arm64_packages))
  # libgcc-s1 is a protected package, which dpkg keeps unless told.
  if [[ -n $added ]]; then dpkg --purge --force-remove-protected $added >/dev/null || true; fi
  if $arm64_added; then dpkg --remove-architecture arm64 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  arm64_added=true
fi
bash .ci/install-missing.sh "${packages_debian_arm64[@]}"
jobs=$(nproc 2>/dev/null || echo 2)
packages=("librowvane$major" librowvane-dev rowvane-show)
# The lintian warnings docs/linux.md lists, and why they stay there.
accepted_warnings=(maintscript-calls-ldconfig no-manual-page)

# The packages of ARCH (dpkg's name) with the toolchain arguments given, in
# $work/ARCH.
build() {
  local arch=$1
  shift
  cmake -S . -B "$work/build-$arch" -DCMAKE_INSTALL_PREFIX=/usr -DROWVANE_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$work/build-$arch" -j "$jobs" >/dev/null
  (cd "$work/build-$arch" && cpack -G DEB -B "$work/$arch" | grep 'package: ')
}

# Names, versions, architectures and files of the packages of ARCH, whose
# library folder is lib/TRIPLET; then lintian.
check() {
  local arch=$1 triplet=$2 p deb
  local lib=./usr/lib/$triplet
  for p in "${packages[@]}"; do
    deb=$work/$arch/${p}_${version}_$arch.deb
    test "$(dpkg-deb -f "$deb" Package Version Architecture)" = \
      "$(printf 'Package: %s\nVersion: %s\nArchitecture: %s' "$p" "$version" "$arch")"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$p/copyright" | cmp - LICENSE
    # The changelog's newest entry is this package at this version.
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$p/changelog.gz" | gzip -dc >"$work/changelog"
    test "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = "$p"
    test "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | grep -v "^./usr/share/doc/$p/" | sort >"$work/$p-$arch.files"
  done
  diff - "$work/librowvane$major-$arch.files" <<EOF
$lib/librowvane.so.$major
$lib/librowvane.so.$version
EOF
  diff - "$work/librowvane-dev-$arch.files" <<EOF
./usr/include/rowvane.h
$lib/cmake/Rowvane/RowvaneConfig.cmake
$lib/cmake/Rowvane/RowvaneConfigVersion.cmake
$lib/cmake/Rowvane/RowvaneTargets-release.cmake
$lib/cmake/Rowvane/RowvaneTargets.cmake
$lib/librowvane.so
$lib/pkgconfig/rowvane.pc
EOF
  diff - "$work/rowvane-show-$arch.files" <<<./usr/bin/rowvane-show
  dpkg-deb -f "$work/$arch/librowvane-dev_${version}_$arch.deb" Depends | grep -qxF "librowvane$major (= $version)"
  dpkg-deb -f "$work/$arch/rowvane-show_${version}_$arch.deb" Depends | grep -qF "librowvane$major (>= $version)"
  dpkg-deb -I "$work/$arch/librowvane${major}_${version}_$arch.deb" shlibs |
    grep -qxF "librowvane $major librowvane$major (>= $version)"
  dpkg-deb -I "$work/$arch/librowvane${major}_${version}_$arch.deb" triggers | grep -qx 'activate-noawait ldconfig'
  local tags
  tags=$(IFS=,; echo "${accepted_warnings[*]}")
  lintian --fail-on error,warning --suppress-tags "$tags" "$work/$arch"/*.deb
  echo "lintian: no error, no other warning than $tags"
  ls -l "$work/$arch"/*.deb
}

# Every file and folder of the system that a package could touch.
system_files() {
  find /usr /etc /var/lib/dpkg/info -xdev 2>/dev/null | sort
}

# The packages of ARCH installed into /usr, hosts built against them with the
# compiler CXX and the pkg-config folder PC_LIBDIR, and with the CMake
# arguments in host_args, run by RUN..., then removed.
install_and_use() {
  local arch=$1 cxx=$2 pc_libdir=$3
  shift 3
  local run=("$@")
  system_files >"$work/before-$arch"
  installed=("${packages[@]/%/:$arch}")
  dpkg -i "$work/$arch"/*.deb
  # rowvane-show from /usr/bin, its library found by the loader.
  test "$("${run[@]}" /usr/bin/rowvane-show -n 0 examples/sample.csv | head -n 1)" = "4 rows in 5 lines"
  # By pkg-config alone: the system's folder, no PKG_CONFIG_PATH.
  test "$(PKG_CONFIG_LIBDIR=$pc_libdir pkg-config --modversion rowvane)" = "$version"
  mkdir -p "$work/pkg-config-$arch/scratch"
  PKG_CONFIG_LIBDIR=$pc_libdir make -s -C "$work/pkg-config-$arch" CXX="$cxx" \
    -f "$source_dir/tests/consumers/pkg-config/Makefile"
  "${run[@]}" "$work/pkg-config-$arch/consumer" "$work/pkg-config-$arch/scratch"
  # By find_package, at CMake's default prefixes.
  cmake -S tests/consumers/find-package -B "$work/find-package-$arch" -DEXPECTED_VERSION="$version" \
    "${host_args[@]}" >/dev/null
  grep -F "Rowvane_DIR:PATH=/usr/lib/" "$work/find-package-$arch/CMakeCache.txt"
  cmake --build "$work/find-package-$arch" >/dev/null
  mkdir -p "$work/find-package-$arch/scratch"
  "${run[@]}" "$work/find-package-$arch/consumer" "$work/find-package-$arch/scratch"
  dpkg --purge "${installed[@]}"
  installed=()
  system_files >"$work/after-$arch"
  diff "$work/before-$arch" "$work/after-$arch"
  echo "$arch: installed, used and removed without a trace"
}

build amd64
build arm64 -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/linux-aarch64.cmake" \
  -DCMAKE_INSTALL_LIBDIR=lib/aarch64-linux-gnu
check amd64 x86_64-linux-gnu
check arm64 aarch64-linux-gnu
host_args=()
install_and_use amd64 c++ /usr/lib/x86_64-linux-gnu/pkgconfig env
# The arm64 programs run under qemu-user with the arm64 libraries dpkg
# installed into /usr/lib/aarch64-linux-gnu, as on an arm64 machine. The
# toolchain file searches its own root and the prefixes named.
host_args=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/linux-aarch64.cmake" -DCMAKE_PREFIX_PATH=/usr)
install_and_use arm64 aarch64-linux-gnu-g++ /usr/lib/aarch64-linux-gnu/pkgconfig qemu-aarch64
