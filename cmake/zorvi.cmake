# Helpers shared by the folders' build files.
#
# The layers of the code are visible to the compiler: there is no include
# path to the source root. Each target publishes the headers it lists, laid
# out under their source paths, in an include folder of its own, and a target
# sees only its own folder and those of the libraries it links. Including a
# header of a library that a target may not link fails to compile with "No
# such file or directory"; so does including a header that no target lists.

set(ZORVI_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# Publishes the headers named after TARGET (paths relative to the current
# source folder) to the target's include folder. The folder is rebuilt on
# every configure, so a header taken off a list disappears from it. The links
# point at the sources: editing a header needs no new configure.
function(zorvi_publish_headers target)
  set(root ${ZORVI_INCLUDE_ROOT}/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(header ${ARGN})
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${target}: no header ${source}")
    endif()
    file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${source})
    get_filename_component(folder ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Registers a GoogleTest executable with CTest, split into SHARDS shards that
# CTest runs in parallel, once in each Wine prefix of the build
# (ZORVI_WINE_VERSIONS): TARGET_win7_1_of_2, TARGET_win10_1_of_2, ...
function(zorvi_add_gtest target shards)
  foreach(version ${ZORVI_WINE_VERSIONS})
    foreach(i RANGE 1 ${shards})
      math(EXPR index "${i} - 1")
      set(name ${target}_${version}_${i}_of_${shards})
      add_test(NAME ${name}
        COMMAND ${CMAKE_SOURCE_DIR}/tools/wine_test.sh $<TARGET_FILE:${target}>)
      set_tests_properties(${name} PROPERTIES
        FIXTURES_REQUIRED wine_${version}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};${ZORVI_WINE_ENV_${version}}"
        TIMEOUT 900)
    endforeach()
  endforeach()
endfunction()

# Benchmark programs, one per source (relative to the current source folder),
# each linked to LIBRARIES and built only when asked for by name, e.g.
# cmake --build out --target json_reader_benchmark
function(zorvi_add_benchmarks)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "SOURCES;LIBRARIES")
  foreach(source ${arg_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} ${arg_LIBRARIES})
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endforeach()
endfunction()

# RapidJSON's headers live in the host's /usr/include, which the cross
# compiler must not search as a whole: expose only that folder.
set(ZORVI_RAPIDJSON_INCLUDE ${CMAKE_BINARY_DIR}/rapidjson_include)
if(EXISTS /usr/include/rapidjson AND NOT EXISTS ${ZORVI_RAPIDJSON_INCLUDE}/rapidjson)
  file(MAKE_DIRECTORY ${ZORVI_RAPIDJSON_INCLUDE})
  file(CREATE_LINK /usr/include/rapidjson ${ZORVI_RAPIDJSON_INCLUDE}/rapidjson SYMBOLIC)
endif()
