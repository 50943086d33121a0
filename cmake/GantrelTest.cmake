# gantrel_test(<name> SOURCES <files...> LIBS <targets...> [COST n] [TIMEOUT s])
# One GoogleTest executable, registered with CTest test by test.
if(GANTREL_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(gantrel_test name)
  if(NOT GANTREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(GT "" "WORKING_DIRECTORY;COST;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  # Long tests carry a cost, so that CTest starts them first and a parallel
  # run does not end waiting on them one after another.
  if(NOT GT_COST)
    set(GT_COST 0)
  endif()
  if(NOT GT_TIMEOUT)
    set(GT_TIMEOUT 120)
  endif()
  add_executable(${name} ${GT_SOURCES})
  target_link_libraries(${name} PRIVATE ${GT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT GT_WORKING_DIRECTORY)
    set(GT_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${GT_WORKING_DIRECTORY}
                       DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${GT_TIMEOUT} COST ${GT_COST})
endfunction()
