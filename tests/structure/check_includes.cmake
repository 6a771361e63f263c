# Keeps the folders depending one way, so that each can be read, tested and
# built without the ones above it:
#   links/ never includes fetch/ (fetch/ builds on links/);
#   settings/ never includes app/ (the window uses the settings pages);
#   the engine (platform/ job/ workers/ fetch/ links/) includes no front end
#   (app/ settings/ console/) and no Qt Widgets header.
# Run as: cmake -DSOURCE=<source folder> [-DWIDGETS_DIRS=<dirs>] -P check_includes.cmake
# WIDGETS_DIRS: Qt Widgets' include folders; every header in one named
# QtWidgets counts as a Widgets header.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE)
  message(FATAL_ERROR "SOURCE is not set")
endif()

set(widgets_headers "")
foreach(dir IN LISTS WIDGETS_DIRS)
  if(dir MATCHES "/QtWidgets$" AND IS_DIRECTORY "${dir}")
    file(GLOB names RELATIVE "${dir}" "${dir}/*")
    list(APPEND widgets_headers ${names})
  endif()
endforeach()

set(faults "")

# Appends a fault for every include of a file of folder whose target
# matches forbidden (a regular expression on the text between the quotes
# or angle brackets).
function(forbid folder forbidden why)
  file(GLOB_RECURSE files "${SOURCE}/${folder}/*.h" "${SOURCE}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        set(target "${CMAKE_MATCH_1}")
        if(target MATCHES "${forbidden}")
          file(RELATIVE_PATH name "${SOURCE}" "${file}")
          list(APPEND faults "${name} includes ${target}: ${why}")
        endif()
      endif()
    endforeach()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

forbid(links "^fetch/" "links/ must not depend on fetch/")
forbid(settings "^app/" "settings/ must not depend on the window")
# A Widgets header by its folder, or by a name found in Qt's Widgets folder.
set(widgets "^QtWidgets/")
foreach(name IN LISTS widgets_headers)
  string(REPLACE "." "\\." escaped "${name}") # header names hold no other regex character
  string(APPEND widgets "|^${escaped}$")
endforeach()
foreach(folder platform job workers fetch links)
  forbid(${folder} "^(app|settings|console)/" "the engine must not depend on a front end")
  forbid(${folder} "${widgets}" "the engine has no Qt Widgets")
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Includes against the folders' layering:\n${text}")
endif()
message(STATUS "The folders' includes go one way")
