# What the Windows build takes instead of the Linux packages: Debian's MinGW
# builds of zlib and libgcrypt, the header-only libraries as on Linux, and
# GoogleTest built from Debian's sources.
# zlib's static library: Windows has no zlib1.dll, and the import library
# would make every program need one.
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig)
# Resource scripts: the programs' manifests.
enable_language(RC)

# nlohmann-json is headers only: a folder of its own, so that the rest of
# /usr/include (Linux's) stays out of the Windows build.
set(header_only ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${header_only})
file(CREATE_LINK /usr/include/nlohmann ${header_only}/nlohmann SYMBOLIC)
# cpp-httplib's header alone, for the monitor's request parsing (the page
# server itself stays Linux-only).
file(CREATE_LINK /usr/include/httplib.h ${header_only}/httplib.h SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${header_only})
# find_package(nlohmann_json) of the parts finds that target.
file(WRITE ${header_only}/nlohmann_jsonConfig.cmake "")
file(WRITE ${header_only}/nlohmann_jsonConfigVersion.cmake
  "set(PACKAGE_VERSION 3.11)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${header_only} CACHE PATH "" FORCE)

# libgcrypt and libgpg-error are LGPL: linked as the DLLs Debian builds, which
# the zip carries beside the programs, so that a user can put in builds of
# their own (packaging/windows/CMakeLists.txt).
find_library(GCRYPT_LIBRARY NAMES libgcrypt.dll.a REQUIRED)
find_library(GPG_ERROR_LIBRARY NAMES libgpg-error.dll.a REQUIRED)
find_file(GCRYPT_DLL libgcrypt-20.dll PATHS ${CMAKE_FIND_ROOT_PATH}/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_file(GPG_ERROR_DLL libgpg-error-0.dll PATHS ${CMAKE_FIND_ROOT_PATH}/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(KESTRUNE_WINDOWS_DLLS ${GCRYPT_DLL} ${GPG_ERROR_DLL})
# The build's programs find them here: Wine through WINEPATH (wine-run below),
# the Wine tests by copying them beside the programs, as the zip has them.
file(COPY ${KESTRUNE_WINDOWS_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/dlls)
add_library(kestrune_crypto INTERFACE)
target_link_libraries(kestrune_crypto INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY} ws2_32)

# The unit tests' GoogleTest, cross-built from /usr/src/googletest.
if(KESTRUNE_WINDOWS_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its own build defines GTest::gtest, GTest::gtest_main and GTest::gmock.
endif()

# Windows 10's API (WSAPoll, GetTickCount64, the UTF-8 code page); the .exe
# files need no DLL beyond the system's own.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

# Tests and test discovery run the .exe files under Wine: a prefix of this
# build's own, no debug chatter, no Mono or Gecko to install, no display.
find_program(KESTRUNE_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(KESTRUNE_WINE64)
  set(wine_run ${CMAKE_BINARY_DIR}/wine-run)
  file(WRITE ${wine_run} "#!/bin/sh\n"
    "export WINEPREFIX=\"\${KESTRUNE_WINEPREFIX:-${CMAKE_BINARY_DIR}/wine-prefix}\" WINEDEBUG=-all\n"
    "export WINEDLLOVERRIDES='mscoree,mshtml='\n"
    "export WINEPATH='Z:${CMAKE_BINARY_DIR}/dlls'\n"
    "unset DISPLAY WAYLAND_DISPLAY\n"
    "exec ${KESTRUNE_WINE64} \"\$@\"\n")
  file(CHMOD ${wine_run} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
       WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run} CACHE FILEPATH "Runs a Windows program here" FORCE)
endif()
