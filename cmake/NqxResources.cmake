# Run-time resources beside the programs.
#
#   nqx_add_resource_tree(<target> SOURCE <dir> DEST <path under bin>)
#     Copies every file under <dir> into build/<preset>/bin/<DEST>, keeping the tree. SVG files
#     are rendered to PNG of the same base name with rsvg-convert (Debian's librsvg2-bin) at their
#     own size, so pictures are kept as SVG sources. <target> builds with "all".

find_program(NQX_RSVG_CONVERT rsvg-convert)

function(nqx_add_resource_tree target)
  cmake_parse_arguments(R "" "SOURCE;DEST" "" ${ARGN})
  get_filename_component(src "${R_SOURCE}" ABSOLUTE)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${src}" "${src}/*")
  set(outputs)
  foreach(rel IN LISTS files)
    if(rel MATCHES "(^|/)(CMakeLists\\.txt|\\.gitkeep)$")
      continue()
    endif()
    set(in "${src}/${rel}")
    if(rel MATCHES "\\.svg$")
      if(NOT NQX_RSVG_CONVERT)
        message(FATAL_ERROR "rsvg-convert is missing: run scripts/setup")
      endif()
      string(REGEX REPLACE "\\.svg$" ".png" relpng "${rel}")
      set(out "${CMAKE_BINARY_DIR}/bin/${R_DEST}/${relpng}")
      get_filename_component(outdir "${out}" DIRECTORY)
      add_custom_command(OUTPUT "${out}"
                         COMMAND ${CMAKE_COMMAND} -E make_directory "${outdir}"
                         COMMAND ${NQX_RSVG_CONVERT} -o "${out}" "${in}"
                         DEPENDS "${in}" VERBATIM)
    else()
      set(out "${CMAKE_BINARY_DIR}/bin/${R_DEST}/${rel}")
      add_custom_command(OUTPUT "${out}"
                         COMMAND ${CMAKE_COMMAND} -E copy "${in}" "${out}"
                         DEPENDS "${in}" VERBATIM)
    endif()
    list(APPEND outputs "${out}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
