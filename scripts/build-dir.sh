# Sourced by the scripts that build with Ninja. CMake will not change a build folder's generator:
# a folder first made with another one (by hand, or by an older script) is removed, to be made anew.
remove_unless_ninja() {  # build dir
  if [ -f "$1/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$1/CMakeCache.txt"; then
    rm -rf "$1"
  fi
}
