// The source of the precompiled-header libraries of tests/CMakeLists.txt (use_test_pch): the headers
// themselves come in through the build's precompiled header.
