# Helpers that let each area add files without touching the top-level list.

# tarvo_glob(VAR dir...): the .cpp files directly in each dir.
function(tarvo_glob var)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# tarvo_library(name sources...): a static library, or nothing while it has no sources. The
# name is declared either way, so that linking it can tell "empty" from "misspelled".
function(tarvo_library name)
  set_property(GLOBAL APPEND PROPERTY TARVO_DECLARED_LIBRARIES ${name})
  if(ARGN)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# tarvo_require_known(name): stops the configuration on a name that is neither a target nor
# a library declared empty.
function(tarvo_require_known name)
  get_property(declared GLOBAL PROPERTY TARVO_DECLARED_LIBRARIES)
  if(NOT TARGET ${name} AND NOT name IN_LIST declared)
    message(FATAL_ERROR "tarvo: no target or declared library named '${name}'")
  endif()
endfunction()

# tarvo_link_if(target libs...): link what exists; a library declared without sources is
# skipped, an unknown name is an error.
function(tarvo_link_if target)
  tarvo_require_known(${target})
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(lib IN LISTS ARGN)
    tarvo_require_known(${lib})
    if(TARGET ${lib})
      target_link_libraries(${target} PUBLIC ${lib})
    endif()
  endforeach()
endfunction()

function(tarvo_subdirectory dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()

# GoogleTest from Debian's source package, compiled by whichever toolchain builds us.
macro(tarvo_googletest)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
endmacro()

# tarvo_test_suite(name dir LIBS libs...): one test program from dir/*.cpp (tests and their
# helpers) and dir/<folder>/*.cpp (tests grouped as the code they test), of which winxx/ and
# posix/ only for their own platform; registered with ctest as one test.
function(tarvo_test_suite name dir)
  cmake_parse_arguments(S "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "/${dir}/posix/")
  else()
    list(FILTER sources EXCLUDE REGEX "/${dir}/winxx/")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${dir})
  # Eigen (header-only) serves tests as an independent double-precision reference.
  if(EXISTS /usr/include/eigen3)
    target_include_directories(${name} SYSTEM PRIVATE /usr/include/eigen3)
  endif()
  foreach(lib IN LISTS S_LIBS)
    tarvo_require_known(${lib})
    if(TARGET ${lib})
      target_link_libraries(${name} PRIVATE ${lib})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE gtest gtest_main)
  target_compile_definitions(${name} PRIVATE TARVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  # Minidumps under Wine take seconds each; a loaded machine needs room.
  set_tests_properties(${name} PROPERTIES TIMEOUT 1800)
endfunction()
