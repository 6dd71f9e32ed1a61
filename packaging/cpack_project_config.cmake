# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE, packaging/CMakeLists.txt), so what the
# package says is of the moment it is packed, the same in its control file and its changelog:
# - every file, folder and member of the package is stamped with SOURCE_DATE_EPOCH, which CPack's
#   DEB generator reads from its environment (set here: the last commit's time when not given);
# - its maintainer is whoever builds it (maintainer.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake")

mp3player_source_date_epoch(epoch "${CPACK_MP3PLAYER_SOURCE_DIR}" "${CPACK_MP3PLAYER_RELEASE_DATE}")
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
mp3player_maintainer(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_MP3PLAYER_MAINTAINER}" "${CPACK_MP3PLAYER_SOURCE_DIR}")
set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
