# Cross-compiles for macOS with Zig, which brings Apple's headers and
# libraries, links Mach-O itself, signs arm64 executables (ad hoc, as Apple
# silicon runs nothing unsigned) and links its libc++ statically: the
# executables load nothing but /usr/lib/libSystem.B.dylib.
#
# QUORVEL_DARWIN_TARGET is Zig's name of the target (aarch64-macos or
# x86_64-macos); scripts/zig installs Zig if it is missing and makes the
# compiler programs for it. Libraries come from the prefix that
# scripts/darwin-deps builds, named by QUORVEL_DARWIN_PREFIX; nothing is
# ever taken from the build host's own folders.
if(NOT QUORVEL_DARWIN_TARGET MATCHES "^(aarch64|x86_64)-macos$")
  message(FATAL_ERROR "QUORVEL_DARWIN_TARGET must be aarch64-macos or x86_64-macos")
endif()
set(CMAKE_SYSTEM_NAME Darwin)
string(REGEX REPLACE "-macos$" "" CMAKE_SYSTEM_PROCESSOR "${QUORVEL_DARWIN_TARGET}")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
endif()

execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/zig" "${QUORVEL_DARWIN_TARGET}"
                OUTPUT_VARIABLE QUORVEL_ZIG_TOOLS OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_C_COMPILER "${QUORVEL_ZIG_TOOLS}/cc")
set(CMAKE_CXX_COMPILER "${QUORVEL_ZIG_TOOLS}/c++")
set(CMAKE_AR "${QUORVEL_ZIG_TOOLS}/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${QUORVEL_ZIG_TOOLS}/ranlib" CACHE FILEPATH "")
# A release build is stripped by the linker (-s) and by nothing after it: a
# later strip would change the file and void the arm64 signature, so
# `cmake --install --strip` has nothing to run.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_STRIP "" CACHE FILEPATH "")
# No SDK to look for, and no install_name_tool: nothing is linked
# dynamically but the system's own library.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")

# Passed on to the test projects CMake builds while it checks the compiler.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_DARWIN_TARGET QUORVEL_DARWIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH ${QUORVEL_DARWIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${QUORVEL_DARWIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
