# Helpers shared by the folders' build files.

# Collects the sources of FOLDER (recursively): product sources, unit tests
# (*_unittest.cc) and benchmarks (*_benchmark.cc) into three lists.
function(zorvi_collect_sources folder out_product out_tests out_bench)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${folder}/*.cc" "${folder}/*.c")
  set(product)
  set(tests)
  set(bench)
  foreach(f ${all})
    if(f MATCHES "_unittest\\.cc$" OR f MATCHES "/test/")
      list(APPEND tests ${f})
    elseif(f MATCHES "_benchmark\\.cc$")
      list(APPEND bench ${f})
    else()
      list(APPEND product ${f})
    endif()
  endforeach()
  set(${out_product} ${product} PARENT_SCOPE)
  set(${out_tests} ${tests} PARENT_SCOPE)
  set(${out_bench} ${bench} PARENT_SCOPE)
endfunction()

# Registers a GoogleTest executable with CTest, split into SHARDS shards that
# CTest runs in parallel, all in the one Wine prefix of the build.
function(zorvi_add_gtest target shards)
  foreach(i RANGE 1 ${shards})
    math(EXPR index "${i} - 1")
    set(name ${target}_${i}_of_${shards})
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};${ZORVI_WINE_ENV}"
      TIMEOUT 900)
  endforeach()
endfunction()

# RapidJSON's headers live in the host's /usr/include, which the cross
# compiler must not search as a whole: expose only that folder.
set(ZORVI_RAPIDJSON_INCLUDE ${CMAKE_BINARY_DIR}/rapidjson_include)
if(EXISTS /usr/include/rapidjson AND NOT EXISTS ${ZORVI_RAPIDJSON_INCLUDE}/rapidjson)
  file(MAKE_DIRECTORY ${ZORVI_RAPIDJSON_INCLUDE})
  file(CREATE_LINK /usr/include/rapidjson ${ZORVI_RAPIDJSON_INCLUDE}/rapidjson SYMBOLIC)
endif()
