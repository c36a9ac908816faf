#!/bin/sh
# Builds the Debian packages of Tallix as Debian builds them, with
# dpkg-buildpackage and debian/: the build host's architecture natively, with
# its tests, the others with Debian's cross compilers and no tests (they run
# under the emulators of the cross presets).  Each build works on a fresh copy
# of the source tree, so the checkout stays clean and no build sees another's
# files; the .deb files land in OUT, each build's log in OUT/work/ARCH.
#
#   debian-packages.sh SOURCE OUT ARCH...
#
# ARCH "native" is the build host's own architecture: its package alone
# needs neither a cross compiler nor a foreign architecture.
#
# CMAKE_BUILD_PARALLEL_LEVEL, when set, caps the jobs of each build.
set -eu
[ $# -ge 3 ] || { echo "usage: debian-packages.sh SOURCE OUT ARCH..." >&2; exit 1; }
source=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
native=$(dpkg --print-architecture)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# A cross build's dependencies come from the symbols files of the C and C++
# runtime of its own architecture.  Those packages are fetched (apt-get
# download) and unpacked here, never installed: beside the host's, their
# libraries would be picked up by the emulated programs of the cross presets,
# under another loader.  dpkg-shlibdeps reads them as packages being built
# (debian/rules hands them on with -S).
runtime_packages="libc6 libgcc-s1 libstdc++6"
unpack_runtime() {  # ARCH: the unpacked packages' directories, one a line
  runtime=$out/runtime/$1
  if ! [ -e "$runtime/complete" ]; then
    rm -rf "$runtime"
    mkdir -p "$runtime"
    # shellcheck disable=SC2046 # one word a package
    (cd "$runtime" && apt-get download $(printf "%s:$1 " $runtime_packages)) >&2 || {
      echo "debian-packages.sh: cannot fetch the $1 runtime; as root, once:" \
        "dpkg --add-architecture $1 && apt-get update" >&2
      return 1
    }
    for deb in "$runtime"/*.deb; do
      dpkg-deb -R "$deb" "${deb%.deb}"
    done
    touch "$runtime/complete"
  fi
  for deb in "$runtime"/*.deb; do
    echo "${deb%.deb}"
  done
}

rm -f "$out"/*.deb
for arch in "$@"; do
  [ "$arch" != native ] || arch=$native
  work=$out/work/$arch
  rm -rf "$work"
  mkdir -p "$work/tallix"
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/tallix" -xf -
  if [ "$arch" = "$native" ]; then
    flags="-b"
    options="parallel=$jobs"
    TALLIX_HOST_RUNTIME=
  else
    flags="-B -a $arch -Pcross,nocheck"
    options="nocheck parallel=$jobs"
    TALLIX_HOST_RUNTIME=$(unpack_runtime "$arch" | tr '\n' ' ')
    [ -n "$TALLIX_HOST_RUNTIME" ] || exit 1
  fi
  export TALLIX_HOST_RUNTIME
  echo "dpkg-buildpackage $flags (DEB_BUILD_OPTIONS=$options), log in $work/build.log"
  # $flags is split into its words on purpose.
  # shellcheck disable=SC2086
  if ! (cd "$work/tallix" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc $flags) \
      >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    echo "debian-packages.sh: the $arch build failed, see $work/build.log" >&2
    exit 1
  fi
  mv "$work"/*.deb "$out"/
done
ls -l "$out"/*.deb
