# Runs clang-format over every C++ source and header of the project, with
# its .clang-format. The files are gathered when it runs, so a new file is
# never missed; build trees (any folder holding a CMakeCache.txt, and the
# build* folders git ignores) and the fuzzers' seed files are left out.
# Run as: cmake -DCLANG_FORMAT=<program> -DSOURCE=<source folder>
#               -DMODE=fix|check -P Format.cmake
# fix rewrites the files; check changes nothing and fails when a file
# differs from its formatted form.

cmake_minimum_required(VERSION 3.25)

if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format was not found (scripts/deps installs it)")
endif()
if(NOT SOURCE)
  message(FATAL_ERROR "SOURCE is not set")
endif()

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE}" "${SOURCE}/*")
set(files "")
foreach(entry IN LISTS entries)
  set(path "${SOURCE}/${entry}")
  if(IS_DIRECTORY "${path}")
    if(entry MATCHES "^(\\.|build)" OR EXISTS "${path}/CMakeCache.txt")
      continue()
    endif()
    file(GLOB_RECURSE found RELATIVE "${SOURCE}" "${path}/*.cpp" "${path}/*.h")
    list(APPEND files ${found})
  elseif(entry MATCHES "\\.(cpp|h)$")
    list(APPEND files "${entry}")
  endif()
endforeach()
list(FILTER files EXCLUDE REGEX "^tests/fuzz/corpus/")
list(SORT files)

if(MODE STREQUAL "fix")
  set(flags -i)
elseif(MODE STREQUAL "check")
  set(flags --dry-run -Werror)
else()
  message(FATAL_ERROR "MODE must be fix or check")
endif()
execute_process(COMMAND "${CLANG_FORMAT}" ${flags} ${files}
                WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  if(MODE STREQUAL "check")
    message(FATAL_ERROR "These files differ from their clang-format form (shown above); "
                        "cmake --build <build folder> --target format fixes them")
  endif()
  message(FATAL_ERROR "clang-format failed")
endif()
list(LENGTH files count)
message(STATUS "clang-format ${MODE}: ${count} files")
