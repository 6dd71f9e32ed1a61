# cmake -DBUILD_DIR=<build tree> -DTARGET=<probe target> -DEXPECT=<builds | header> -P build_probe.cmake
# Builds TARGET in BUILD_DIR. EXPECT "builds": the build must succeed. Otherwise EXPECT names a
# header: the build must fail, and fail because that header is not found.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "builds")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build, but does not:\n${output}")
  endif()
  message(STATUS "${TARGET} builds")
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} builds, but must not: ${EXPECT} is in view where it should not be")
endif()
string(REPLACE "." "\\." header "${EXPECT}")
# gcc: "fatal error: engine.h: No such file or directory"; clang: "fatal error: 'engine.h' file not found"
if(NOT output MATCHES "fatal error: '?${header}'?:? (No such file or directory|file not found)")
  message(FATAL_ERROR "${TARGET} fails, but not for want of ${EXPECT}:\n${output}")
endif()
message(STATUS "${TARGET} fails as it should: ${EXPECT} not found")
