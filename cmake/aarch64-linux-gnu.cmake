# Cross-compiles for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu,
# against the arm64 builds of the libraries that Debian's multiarch
# packages (libyaml-dev:arm64, libre2-dev:arm64, libgtest-dev:arm64) put
# beside the host's. Tests and test discovery run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# pkg-config reads the arm64 packages' files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(QUORVEL_QEMU_AARCH64 qemu-aarch64)
if(QUORVEL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_QEMU_AARCH64})
endif()
