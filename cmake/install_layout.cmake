# Fills the install layout (see NqxInstallLayout.cmake):
#   cmake -DFILES=a.exe|b.dll -DBIN=<bin> -DOUT=<install> -DBHO=<x64 NQX_BHO.dll> -DX86_BHO=<x86 one> -P ...
# Files are copied only when they differ, so an unchanged build leaves the layout as it is.
string(REPLACE "|" ";" files "${FILES}")
list(REMOVE_DUPLICATES files)
file(MAKE_DIRECTORY "${OUT}")
foreach(path IN LISTS files)
  if(path)
    get_filename_component(name "${path}" NAME)
    file(COPY_FILE "${path}" "${OUT}/${name}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
foreach(tree res common)
  if(EXISTS "${BIN}/${tree}")
    file(COPY "${BIN}/${tree}" DESTINATION "${OUT}")
  endif()
endforeach()

function(place_helper build source)
  foreach(folder "${OUT}/${build}" "${OUT}/AccessoryFile/${build}")
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${source}" "${folder}/NQX_BHO.dll" ONLY_IF_DIFFERENT)
  endforeach()
endfunction()
place_helper(x64 "${BHO}")
if(X86_BHO AND EXISTS "${X86_BHO}")
  place_helper(x86 "${X86_BHO}")
else()
  # A layout without it must not pass for whole: the client's check then offers the repair.
  file(REMOVE "${OUT}/x86/NQX_BHO.dll" "${OUT}/AccessoryFile/x86/NQX_BHO.dll")
  message(WARNING "install layout: no x86\\NQX_BHO.dll: the win32 preset is not built "
                  "(cmake --preset win32 && cmake --build --preset win32 --target NQX_BHO), "
                  "or set NQX_X86_BHO. The client will offer to repair the browser helper.")
endif()
