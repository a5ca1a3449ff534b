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

# tessaro_add_module_fuzzer(<name> SEEDS <dir> SOURCES ... [FLAGS ...] [LINK ...] [DEPENDS ...])
# A libFuzzer target of module code, built with clang (TESSARO_CLANGXX) apart
# from the rest of the tree, and a bounded (20 s) ctest run over its seeds.
function(tessaro_add_module_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS" "SOURCES;FLAGS;LINK;DEPENDS" ${ARGN})
  set(fuzzer "${TESSARO_OUTPUT_DIR}/${name}")
  set(includes "$<TARGET_PROPERTY:cndi02-core,INCLUDE_DIRECTORIES>")
  add_custom_command(OUTPUT "${fuzzer}"
    COMMAND "${TESSARO_CLANGXX}" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined
            -DQT_NO_FOREACH -DQT_NO_CAST_FROM_BYTEARRAY "-I$<JOIN:${includes},;-I>" ${F_FLAGS}
            ${F_SOURCES} ${F_LINK} -o "${fuzzer}"
    DEPENDS ${F_SOURCES} ${F_DEPENDS}
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Building the fuzz target ${name} with clang")
  add_custom_target(${name} ALL DEPENDS "${fuzzer}")
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/corpus-${name}")
  file(MAKE_DIRECTORY "${corpus}")
  add_test(NAME module-${name}
    COMMAND "${fuzzer}" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 -print_final_stats=1
            "${corpus}" "${F_SEEDS}")
  set_tests_properties(module-${name} PROPERTIES LABELS module TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;QT_QPA_PLATFORM=offscreen")
endfunction()
