# mp3player_maintainer(<variable> <given> <source folder>)
# The package's maintainer, "Name <address>": there is no project address, so it is whoever builds the
# package, found as dch finds the author of a changelog entry. <given> (MP3PLAYER_MAINTAINER) when
# not empty. Otherwise the name is DEBFULLNAME, else the name in DEBEMAIL when it reads
# "Name <address>", else git's user.name, else the login name; the address is DEBEMAIL's, else git's
# user.email, else login@host, the host's full name (no domain is made up: a host name without a dot
# makes an address lintian reports, and a package for others needs a real one).
function(mp3player_maintainer variable given source_dir)
  if(NOT given STREQUAL "")
    set(${variable} "${given}" PARENT_SCOPE)
    return()
  endif()
  set(name "$ENV{DEBFULLNAME}")
  set(address "$ENV{DEBEMAIL}")
  if(address MATCHES "^(.*[^ ]) *<([^<>]+)>$")
    if(name STREQUAL "")
      set(name "${CMAKE_MATCH_1}")
    endif()
    set(address "${CMAKE_MATCH_2}")
  endif()
  find_program(MP3PLAYER_GIT git)
  if(name STREQUAL "" AND MP3PLAYER_GIT)
    execute_process(COMMAND "${MP3PLAYER_GIT}" -C "${source_dir}" config user.name
                    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(address STREQUAL "" AND MP3PLAYER_GIT)
    execute_process(COMMAND "${MP3PLAYER_GIT}" -C "${source_dir}" config user.email
                    OUTPUT_VARIABLE address OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  execute_process(COMMAND id -un OUTPUT_VARIABLE login OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(name STREQUAL "")
    set(name "${login}")
  endif()
  if(address STREQUAL "")
    cmake_host_system_information(RESULT host QUERY FQDN)
    set(address "${login}@${host}")
  endif()
  set(${variable} "${name} <${address}>" PARENT_SCOPE)
endfunction()
