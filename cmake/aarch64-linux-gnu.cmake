# cmake/aarch64-linux-gnu.cmake - cross build for 64-bit ARM with Debian's cross toolchain.
# The arm64 libraries come either from multiarch packages installed on the host
# (apt-get install libcurl4-openssl-dev:arm64 ..., tools/cross-arm64 --multiarch) or, when
# REPOFEED_ARM64_SYSROOT names a directory, from arm64 packages unpacked there
# (tools/cross-arm64 makes one). Tests run
# under qemu-user through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(REPOFEED_ARM64_SYSROOT "$ENV{REPOFEED_ARM64_SYSROOT}" CACHE PATH
    "Directory holding unpacked arm64 packages; empty means multiarch packages in /")
# try_compile projects see only what is passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES REPOFEED_ARM64_SYSROOT)

if(REPOFEED_ARM64_SYSROOT)
  set(_root "${REPOFEED_ARM64_SYSROOT}")
  # Headers and libraries come from the unpacked packages; the C library and libstdc++
  # for compiling and linking stay the cross toolchain's own.
  set(CMAKE_FIND_ROOT_PATH "${_root}")
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # The shared libraries' own dependencies (libcurl's libssl, libnghttp2 ...) are found
  # here when linking.
  set(_libs "${_root}/usr/lib/aarch64-linux-gnu:${_root}/lib/aarch64-linux-gnu")
  # Architecture-specific headers (opensslconf.h, the curl headers) sit in the multiarch folder.
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${_root}/usr/include/aarch64-linux-gnu")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_libs}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_libs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_root}/usr/lib/aarch64-linux-gnu/pkgconfig:${_root}/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${_root}")
  # qemu looks up the dynamic loader and every library under the prefix first.
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${_root}")
else()
  # The cross compiler searches /usr/include but not its arm64 folder, where the
  # architecture-specific headers of the :arm64 packages are.
  set(CMAKE_CXX_FLAGS_INIT "-isystem /usr/include/aarch64-linux-gnu")
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
  # libc6:arm64 puts the arm64 loader where the kernel and qemu look for it.
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
endif()
