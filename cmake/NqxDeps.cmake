# Third-party libraries as imported targets, the same names on every preset:
#   nqx::crypto (OpenSSL libcrypto), nqx::tinyxml, nqx::minizip, nqx::zlib, nqx::json (nlohmann),
#   nqx::psl (libpsl with its built-in suffix list; Windows presets only).
# Windows presets use the static libraries that scripts/setup cross-builds; the host preset uses
# Debian's own -dev packages.

function(_nqx_static_import name lib incdir)
  if(NOT EXISTS "${lib}")
    message(FATAL_ERROR "${lib} is missing: run scripts/setup (as root) first")
  endif()
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${lib}"
                                           INTERFACE_INCLUDE_DIRECTORIES "${incdir}")
endfunction()

if(WIN32)
  set(_p "${NQX_DEPS_PREFIX}")
  _nqx_static_import(nqx::crypto "${_p}/openssl/lib/libcrypto.a" "${_p}/openssl/include")
  set_property(TARGET nqx::crypto PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 user32 advapi32)
  _nqx_static_import(nqx::tinyxml "${_p}/tinyxml/lib/libtinyxml.a" "${_p}/tinyxml/include")
  set_property(TARGET nqx::tinyxml PROPERTY INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
  _nqx_static_import(nqx::zlib "/usr/${NQX_MINGW_TRIPLE}/lib/libz.a" "/usr/${NQX_MINGW_TRIPLE}/include")
  _nqx_static_import(nqx::minizip "${_p}/minizip/lib/libminizip.a" "${_p}/minizip/include")
  set_property(TARGET nqx::minizip PROPERTY INTERFACE_LINK_LIBRARIES nqx::zlib)
  _nqx_static_import(nqx::psl "${_p}/libpsl/lib/libpsl.a" "${_p}/libpsl/include")
  set_property(TARGET nqx::psl PROPERTY INTERFACE_COMPILE_DEFINITIONS PSL_STATIC)
  set_property(TARGET nqx::psl PROPERTY INTERFACE_LINK_LIBRARIES ws2_32)
else()
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  add_library(nqx::crypto ALIAS OpenSSL::Crypto)
  find_package(ZLIB REQUIRED)
  add_library(nqx::zlib ALIAS ZLIB::ZLIB)
  find_library(NQX_TINYXML_LIB tinyxml REQUIRED)
  add_library(nqx::tinyxml UNKNOWN IMPORTED GLOBAL)
  set_target_properties(nqx::tinyxml PROPERTIES IMPORTED_LOCATION "${NQX_TINYXML_LIB}"
                                                INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
  find_library(NQX_MINIZIP_LIB minizip REQUIRED)
  add_library(nqx::minizip UNKNOWN IMPORTED GLOBAL)
  set_target_properties(nqx::minizip PROPERTIES IMPORTED_LOCATION "${NQX_MINIZIP_LIB}"
                                                INTERFACE_INCLUDE_DIRECTORIES /usr/include
                                                INTERFACE_LINK_LIBRARIES nqx::zlib)
endif()

# Header-only on every preset.
add_library(nqx::json INTERFACE IMPORTED GLOBAL)
if(WIN32)
  # The cross compilers do not search /usr/include; take just nlohmann's folder from there.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/_deps/json-include)
  file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/_deps/json-include/nlohmann SYMBOLIC)
  set_target_properties(nqx::json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/_deps/json-include)
endif()
