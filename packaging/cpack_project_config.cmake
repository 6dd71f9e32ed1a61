# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE, packaging/CMakeLists.txt): every file,
# folder and member of the package is stamped with SOURCE_DATE_EPOCH, which CPack's DEB generator
# reads from its environment (set here: the last commit's time when not given).
include("${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake")

mp3player_source_date_epoch(epoch "${CPACK_MP3PLAYER_SOURCE_DIR}" "${CPACK_MP3PLAYER_RELEASE_DATE}")
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
