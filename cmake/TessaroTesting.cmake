include(GoogleTest)

# tessaro_add_test(<name> LABEL <area> SOURCES ... LIBRARIES ...)
# One GoogleTest binary, discovered by ctest and labelled by area so that
# `ctest -L <area>` runs that area alone.
function(tessaro_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tessaro-testsupport ${T_LIBRARIES})
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
