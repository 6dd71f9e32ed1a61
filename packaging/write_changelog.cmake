# Run by `cmake --install` and by cpack (packaging/CMakeLists.txt): writes the package's changelog,
# compressed as Debian keeps it, from changelog.in. Its trailer names whoever builds the package and
# the date the package's files are stamped with, so it says what the package's control file says.
# Set before: mp3player_source_dir, mp3player_binary_dir, mp3player_version, mp3player_release_date,
# mp3player_given_maintainer.
include("${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake")

mp3player_source_date_epoch(epoch "${mp3player_source_dir}" "${mp3player_release_date}")
mp3player_maintainer(MP3PLAYER_MAINTAINER "${mp3player_given_maintainer}" "${mp3player_source_dir}")
set(MP3PLAYER_VERSION "${mp3player_version}")
# string(TIMESTAMP) tells the time SOURCE_DATE_EPOCH gives; in the form dch writes (RFC 2822).
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP MP3PLAYER_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.in" "${mp3player_binary_dir}/changelog" @ONLY)
execute_process(COMMAND gzip -9n -c "${mp3player_binary_dir}/changelog"
                OUTPUT_FILE "${mp3player_binary_dir}/changelog.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${mp3player_binary_dir}/changelog")
endif()
