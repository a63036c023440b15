# Third-party code for the Windows cross build. Nothing is vendored: nlohmann-json is the same
# header-only package as on Linux, and libsodium is built for the target from Debian's source
# package while the project builds (apt-get source needs deb-src lines in the apt sources; the
# CI script adds them). KORVEL_SODIUM_SOURCE_DIR may name an unpacked source tree instead.
include(ExternalProject)

# The Linux package's headers, without putting /usr/include (glibc's headers) on the cross
# compiler's search path: only the nlohmann folder is made visible.
find_path(KORVEL_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
set(KORVEL_XINCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${KORVEL_XINCLUDE})
file(CREATE_LINK ${KORVEL_NLOHMANN_INCLUDE}/nlohmann ${KORVEL_XINCLUDE}/nlohmann SYMBOLIC)
add_library(korvel_nlohmann INTERFACE)
target_include_directories(korvel_nlohmann SYSTEM INTERFACE ${KORVEL_XINCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS korvel_nlohmann)

set(KORVEL_SODIUM_SOURCE_DIR "" CACHE PATH "Unpacked libsodium source (default: apt-get source)")
set(sodium_prefix ${CMAKE_BINARY_DIR}/third_party/sodium)
set(sodium_lib ${sodium_prefix}/lib/libsodium.a)
if(KORVEL_SODIUM_SOURCE_DIR)
  set(sodium_fetch DOWNLOAD_COMMAND "" SOURCE_DIR ${KORVEL_SODIUM_SOURCE_DIR})
else()
  # apt-get source unpacks the package with Debian's patches applied (dpkg-source).
  set(sodium_fetch
      DOWNLOAD_DIR ${CMAKE_BINARY_DIR}/third_party/sodium-download
      SOURCE_DIR ${CMAKE_BINARY_DIR}/third_party/sodium-download/src
      DOWNLOAD_COMMAND sh -c "rm -rf src libsodium-* && apt-get source -q libsodium && mv libsodium-*/ src")
endif()
# Debian's source tree carries no generated configure script, so autoreconf runs first.
ExternalProject_Add(sodium_build
  ${sodium_fetch}
  BINARY_DIR ${CMAKE_BINARY_DIR}/third_party/sodium-build
  CONFIGURE_COMMAND sh -c "cd <SOURCE_DIR> && autoreconf -fi >/dev/null"
    COMMAND <SOURCE_DIR>/configure --quiet --host=${KORVEL_MINGW_TRIPLE} --prefix=${sodium_prefix}
            --disable-shared --enable-static --disable-ssp CC=${CMAKE_C_COMPILER}
  BUILD_COMMAND make -s -j8
  INSTALL_COMMAND make -s install
  BUILD_BYPRODUCTS ${sodium_lib}
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
file(MAKE_DIRECTORY ${sodium_prefix}/include)
add_library(korvel_sodium INTERFACE)
add_dependencies(korvel_sodium sodium_build)
target_include_directories(korvel_sodium SYSTEM INTERFACE ${sodium_prefix}/include)
target_link_libraries(korvel_sodium INTERFACE ${sodium_lib})
# The static library's declarations must not ask for DLL imports.
target_compile_definitions(korvel_sodium INTERFACE SODIUM_STATIC=1)
# The name the rest of the build links against, as pkg-config gives it on Linux.
add_library(PkgConfig::SODIUM ALIAS korvel_sodium)

# zlib (Debian's libz-mingw-w64-dev) inflates update archives; linked statically like the rest.
set(ZLIB_USE_STATIC_LIBS ON)
