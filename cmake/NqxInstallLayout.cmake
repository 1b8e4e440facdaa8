# The folder an installer fills, made by every win64 build: build/<preset>/install holds the client
# with the DLLs it loads, the companion programs, the GM/T library and the service provider, the
# client's "res" and "common" trees, and the browser helper object where the client looks for it
# (client/browser/bho_registration): x64\NQX_BHO.dll and x86\NQX_BHO.dll, with their source copies
# under AccessoryFile\x64 and AccessoryFile\x86 for a repair. scripts/run runs the client from it.
#
# The x86 helper object comes from the win32 preset (NQX_X86_BHO, by default
# build/win32/bin/NQX_BHO.dll); without it the layout is made without x86 and says so.
if(NOT WIN32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8 OR NOT TARGET NQLClient OR NOT TARGET NQX_BHO)
  return()
endif()

set(NQX_X86_BHO "${CMAKE_SOURCE_DIR}/build/win32/bin/NQX_BHO.dll"
    CACHE FILEPATH "The 32-bit NQX_BHO.dll for the install layout's x86 folder")

set(nqx_layout_targets NQLClient)
foreach(deliverable FixBho NQLMonitor NQLLoader NQL_GM_7702 VxImpl)
  if(TARGET ${deliverable})
    list(APPEND nqx_layout_targets ${deliverable})
  endif()
endforeach()
set(nqx_layout_files)
foreach(deliverable IN LISTS nqx_layout_targets)
  list(APPEND nqx_layout_files "$<TARGET_FILE:${deliverable}>" "$<TARGET_RUNTIME_DLLS:${deliverable}>")
endforeach()

add_custom_target(install_layout ALL
  COMMAND ${CMAKE_COMMAND} "-DFILES=$<JOIN:${nqx_layout_files},|>" -DBIN=${CMAKE_BINARY_DIR}/bin
          -DOUT=${CMAKE_BINARY_DIR}/install -DBHO=$<TARGET_FILE:NQX_BHO> -DX86_BHO=${NQX_X86_BHO}
          -P ${CMAKE_SOURCE_DIR}/cmake/install_layout.cmake
  DEPENDS ${nqx_layout_targets} NQX_BHO client_res_common client_res_AppSkin client_res_pictures
          client_res_settings
  COMMENT "Install layout in ${CMAKE_BINARY_DIR}/install"
  VERBATIM)
