# Shared part of the two mingw-w64 toolchains. NQX_MINGW_TRIPLE is set by the including file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${NQX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NQX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NQX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${NQX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${NQX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Third-party libraries cross-built by scripts/setup live under <deps>/<triple>/<name>.
if(DEFINED ENV{NQX_DEPS_DIR})
  set(NQX_DEPS_DIR "$ENV{NQX_DEPS_DIR}" CACHE PATH "Cache of cross-built third-party libraries")
else()
  set(NQX_DEPS_DIR "/var/cache/nqx-deps" CACHE PATH "Cache of cross-built third-party libraries")
endif()
set(NQX_DEPS_PREFIX "${NQX_DEPS_DIR}/${NQX_MINGW_TRIPLE}")

set(CMAKE_FIND_ROOT_PATH /usr/${NQX_MINGW_TRIPLE} ${NQX_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every module carries its own C and C++ runtime: the SKF library, the provider and the helper object
# live in other programs' processes and must not depend on a runtime DLL being found.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
