# quorvel_add_test(NAME n SOURCES ... LIBS ... ENV VAR=value ...)
# One GoogleTest binary; every TEST becomes its own CTest entry.
function(quorvel_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "${T_ENV}" TIMEOUT 300)
endfunction()

# quorvel_glob_sources(OUT_SOURCES OUT_TESTS) collects the folder's .cpp files:
# units into OUT_SOURCES, *_test.cpp into OUT_TESTS; main.cpp and fuzz_*.cpp stay out of both.
function(quorvel_glob_sources out_sources out_tests)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(units ${all})
  if(tests)
    list(REMOVE_ITEM units ${tests})
  endif()
  list(FILTER units EXCLUDE REGEX "/(main|fuzz_[^/]*)\\.cpp$")
  set(${out_sources} ${units} PARENT_SCOPE)
  set(${out_tests} ${tests} PARENT_SCOPE)
endfunction()

