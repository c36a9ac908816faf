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
# CMAKE_BUILD_PARALLEL_LEVEL, when set, caps the jobs of each build.
set -eu
[ $# -ge 3 ] || { echo "usage: debian-packages.sh SOURCE OUT ARCH..." >&2; exit 1; }
source=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
native=$(dpkg --print-architecture)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# A cross build's dependencies are read from the libraries of its own
# architecture (dpkg-shlibdeps): say up front what is missing.
for arch in "$@"; do
  [ "$arch" = "$native" ] || dpkg -s "libstdc++6:$arch" >/dev/null 2>&1 || {
    echo "debian-packages.sh: the $arch package needs libstdc++6:$arch installed beside the" \
      "host's: dpkg --add-architecture $arch && apt-get update &&" \
      "apt-get install libstdc++6:$arch" >&2
    exit 1
  }
done

rm -f "$out"/*.deb
for arch in "$@"; do
  work=$out/work/$arch
  rm -rf "$work"
  mkdir -p "$work/tallix"
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/tallix" -xf -
  if [ "$arch" = "$native" ]; then
    flags="-b"
    options="parallel=$jobs"
  else
    flags="-B -a $arch -Pcross,nocheck"
    options="nocheck parallel=$jobs"
  fi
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
