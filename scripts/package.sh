#!/usr/bin/env bash
# Builds the Debian package of the player (Release, in build-package/) with CPack: the binaries,
# desktop entry, icons, AppStream metainfo and manual page, its dependencies found from the shared
# libraries the binaries link. Prints the package's path.
# The package is reproducible: its files are stamped with SOURCE_DATE_EPOCH, the last commit's time
# when not set.
#   scripts/package.sh                      into build-package/
#   MP3PLAYER_MAINTAINER="Name <mail>" scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run -p dpkg-dev
maintainer=()
[ -n "${MP3PLAYER_MAINTAINER:-}" ] && maintainer=(-DMP3PLAYER_MAINTAINER="$MP3PLAYER_MAINTAINER")
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${maintainer[@]}" >/dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB >/dev/null)
ls -1 "$PWD"/build-package/mp3player_*.deb
