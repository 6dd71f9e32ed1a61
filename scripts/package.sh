#!/usr/bin/env bash
# Builds the Debian package of the player (Release, in build-package/) with CPack: the binaries,
# desktop entry, icons, AppStream metainfo and manual page, its dependencies found from the shared
# libraries the binaries link. Prints the package's path.
# The package is reproducible: its files are stamped with SOURCE_DATE_EPOCH, the last commit's time
# when not set. Its maintainer is whoever builds it: MP3PLAYER_MAINTAINER, else DEBFULLNAME and
# DEBEMAIL (as for dch), else git's user.name and user.email, else login@host (which lintian reports
# when the host name has no domain: a package for others names a real address).
#   scripts/package.sh                      into build-package/
#   MP3PLAYER_MAINTAINER="Name <mail>" scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run -p dpkg-dev
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DMP3PLAYER_MAINTAINER="${MP3PLAYER_MAINTAINER:-}" >/dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls -1 "$PWD"/build-package/mp3player_*.deb)
echo "maintainer: $(dpkg-deb -f "$deb" Maintainer)" >&2
echo "$deb"
