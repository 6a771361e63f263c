# Keeps the folders depending one way, so that each can be read, tested and
# built without the ones above it:
#   no two folders include each other, directly or through others: the
#   folders' include graph has no cycle;
#   the engine's folders build on each other in the order of ENGINE_LAYERS
#   below, each including only itself and those before it;
#   settings/ never includes app/ (the window uses the settings pages);
#   display/ includes no other front end and no Qt Widgets header (every
#   front end builds on it, the console without Qt Widgets);
#   the engine includes no front end (app/ settings/ console/ display/) and
#   no Qt Widgets header.
# Run as: cmake -DSOURCE=<source folder> [-DWIDGETS_DIRS=<dirs>] -P check_includes.cmake
# WIDGETS_DIRS: Qt Widgets' include folders; every header in one named
# QtWidgets counts as a Widgets header.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE)
  message(FATAL_ERROR "SOURCE is not set")
endif()

# From the bottom up: the layers over Qt and libcurl, the WARC file, pure
# page work, the settings, the site's rules, the run's shared state and
# address list, fetching and saving, the run itself.
set(ENGINE_LAYERS platform archive page config site job fetch run)
# The front ends, and display/: what they share of a run (the texts, rows and
# totals they keep as its observer), which the engine never sees either.
set(FRONT_ENDS app settings console display)
list(JOIN FRONT_ENDS "|" front_ends)

set(widgets_headers "")
foreach(dir IN LISTS WIDGETS_DIRS)
  if(dir MATCHES "/QtWidgets$" AND IS_DIRECTORY "${dir}")
    file(GLOB names RELATIVE "${dir}" "${dir}/*")
    list(APPEND widgets_headers ${names})
  endif()
endforeach()

# Every top-level folder of sources, but the tests, benchmarks and builds.
file(GLOB entries RELATIVE "${SOURCE}" "${SOURCE}/*")
set(folders "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE}/${entry}" AND NOT entry MATCHES "^(\\.|build|tests$|bench$)")
    file(GLOB_RECURSE sources "${SOURCE}/${entry}/*.h" "${SOURCE}/${entry}/*.cpp")
    if(sources)
      list(APPEND folders "${entry}")
    endif()
  endif()
endforeach()

set(faults "")

# For each folder: the other folders it includes (edges_<folder>), one file
# that does so for each (via_<folder>_<target>), and every fault of a rule.
foreach(folder IN LISTS folders)
  set(edges_${folder} "")
  file(GLOB_RECURSE files "${SOURCE}/${folder}/*.h" "${SOURCE}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name "${SOURCE}" "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      list(FIND ENGINE_LAYERS "${folder}" rank)
      if(rank GREATER_EQUAL 0 OR folder STREQUAL "display")
        if(target MATCHES "^(${front_ends})/" AND NOT target MATCHES "^${folder}/")
          if(rank GREATER_EQUAL 0)
            list(APPEND faults "${name} includes ${target}: the engine must not depend on a front end")
          else()
            list(APPEND faults "${name} includes ${target}: display/ must not depend on a front end")
          endif()
        endif()
        list(FIND widgets_headers "${target}" widget)
        if(target MATCHES "^QtWidgets/" OR widget GREATER_EQUAL 0)
          list(APPEND faults "${name} includes ${target}: ${folder}/ has no Qt Widgets")
        endif()
      endif()
      if(NOT target MATCHES "^([^/]+)/")
        continue()
      endif()
      set(to "${CMAKE_MATCH_1}")
      list(FIND folders "${to}" known)
      if(known LESS 0 OR to STREQUAL folder)
        continue()
      endif()
      if(folder STREQUAL "settings" AND to STREQUAL "app")
        list(APPEND faults "${name} includes ${target}: settings/ must not depend on the window")
      endif()
      list(FIND ENGINE_LAYERS "${to}" to_rank)
      if(rank GREATER_EQUAL 0 AND to_rank GREATER rank)
        list(APPEND faults "${name} includes ${target}: ${folder}/ lies below ${to}/")
      endif()
      if(NOT to IN_LIST edges_${folder})
        list(APPEND edges_${folder} "${to}")
        set(via_${folder}_${to} "${name}")
      endif()
    endforeach()
  endforeach()
endforeach()

# Takes away, again and again, every folder that includes none of those
# left: what remains lies on a cycle or leads into one.
set(left ${folders})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(folder IN LISTS left)
    set(open FALSE)
    foreach(to IN LISTS edges_${folder})
      if(to IN_LIST left)
        set(open TRUE)
        break()
      endif()
    endforeach()
    if(NOT open)
      list(REMOVE_ITEM left "${folder}")
      set(changed TRUE)
    endif()
  endforeach()
endwhile()
list(JOIN left ", " cyclic)
foreach(folder IN LISTS left)
  foreach(to IN LISTS edges_${folder})
    if(to IN_LIST left)
      list(APPEND faults "${folder}/ includes ${to}/ (${via_${folder}_${to}}): a step of a folder cycle \
among ${cyclic}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Includes against the folders' layering:\n${text}")
endif()
message(STATUS "The folders' includes go one way: ${folders}")
