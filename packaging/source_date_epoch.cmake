# mp3player_source_date_epoch(<variable> <source folder> <release date>)
# The time a package's files are stamped with, in seconds since 1970 (SOURCE_DATE_EPOCH, as
# reproducible-builds.org defines it), so that two builds of one commit make the same bytes:
# SOURCE_DATE_EPOCH when the environment sets it; else the time of the last commit, when the source
# folder is a git checkout of its own; else the release date (YYYY-MM-DD) at midnight UTC.
function(mp3player_source_date_epoch variable source_dir release_date)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  find_program(MP3PLAYER_GIT git)
  if(epoch STREQUAL "" AND MP3PLAYER_GIT)
    # Only the source folder's own checkout: not that of a folder it was unpacked into.
    execute_process(COMMAND "${MP3PLAYER_GIT}" -C "${source_dir}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH "${source_dir}" real_source)
    if(NOT failed AND top STREQUAL real_source)
      execute_process(COMMAND "${MP3PLAYER_GIT}" -C "${source_dir}" log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(epoch STREQUAL "")
    execute_process(COMMAND date -u -d "${release_date}" +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '${epoch}'")
  endif()
  set(${variable} ${epoch} PARENT_SCOPE)
endfunction()
