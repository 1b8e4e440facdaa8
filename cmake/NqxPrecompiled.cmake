# Precompiled headers: <windows.h>, the standard library and, in test programs, GoogleTest and
# GoogleMock are parsed once per build folder instead of once per source (they were most of the time
# a source took to compile). Two donor targets make them (cmake/pch/common.h and tests.h); every C++
# target of ours reuses one of them, chosen by nqx_precompiled_headers() once all folders are added.
#
# A reused header is force-included before the source's own includes. It holds only standard and
# system headers, so a source means the same with it or without it. Should the compiler find a
# precompiled file unfit for a source's options, it reads the header's text instead: slower, never
# different.

set(_nqx_pch_dir ${CMAKE_CURRENT_LIST_DIR}/pch)

add_library(nqx_pch_common OBJECT ${_nqx_pch_dir}/anchor.cpp)
target_precompile_headers(nqx_pch_common PRIVATE ${_nqx_pch_dir}/common.h)

if(NQX_TESTS)
  add_library(nqx_pch_tests OBJECT ${_nqx_pch_dir}/anchor.cpp)
  target_link_libraries(nqx_pch_tests PRIVATE nqx::gmock)
  nqx_test_code_options(nqx_pch_tests)
  target_precompile_headers(nqx_pch_tests PRIVATE ${_nqx_pch_dir}/tests.h)
endif()

set(_nqx_pch_false_positives -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)

# Every target defined in a folder and the folders below it.
function(_nqx_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _nqx_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(nqx_precompiled_headers)
  _nqx_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    if(target MATCHES "^nqx_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    # Our own code only: GoogleTest's sources build as they come.
    get_target_property(source_dir ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source_dir}" NORMALIZE ours)
    if(NOT ours)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    # A source compiled for another entry convention (-municode) cannot load a header made without.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if("-municode" IN_LIST options)
      continue()
    endif()
    # GCC 12 loses the system-header mark of inline functions it reads from a precompiled header,
    # so its bounds warnings then report their known false positives inside libstdc++ and mingw's
    # <wchar.h> (a std::wstring made from L"", std::string's operator+) as if they were in our
    # code. The sanitizer builds of the host preset still check real bounds at run time.
    set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS ${_nqx_pch_false_positives})
    get_target_property(is_test ${target} NQX_TEST)
    if(is_test)
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM nqx_pch_tests)
    else()
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM nqx_pch_common)
    endif()
  endforeach()
endfunction()
