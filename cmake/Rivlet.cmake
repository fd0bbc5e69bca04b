# Helpers shared by every layer and test folder.

# rivlet_add_layer(<name> [DEPS <targets...>] [PCH <headers...>] [MOC])
# Builds src/<name>/*.cpp (recursively) into the static library rivlet_<name>.
function(rivlet_add_layer name)
  cmake_parse_arguments(L "MOC" "" "DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # Headers only so far: an interface target keeps the dependants building.
    add_library(rivlet_${name} INTERFACE)
    target_include_directories(rivlet_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(rivlet_${name} INTERFACE ${L_DEPS})
    return()
  endif()
  add_library(rivlet_${name} STATIC ${srcs})
  target_include_directories(rivlet_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(rivlet_${name} PUBLIC ${L_DEPS})
  target_compile_options(rivlet_${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(L_MOC)
    set_target_properties(rivlet_${name} PROPERTIES AUTOMOC ON)
  endif()
  if(L_PCH)
    target_precompile_headers(rivlet_${name} PRIVATE ${L_PCH})
  endif()
endfunction()

# rivlet_add_test(<name> [LIBS <targets...>] [GUI] [LABELS <labels...>])
# Builds tests/<name>/*.cpp into one GoogleTest executable and registers it with CTest.
# GUI tests get a QGuiApplication on the offscreen platform; the others a QCoreApplication.
function(rivlet_add_test name)
  cmake_parse_arguments(T "GUI" "" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  if(T_GUI)
    target_link_libraries(test_${name} PRIVATE rivlet_test_main_gui)
  else()
    target_link_libraries(test_${name} PRIVATE rivlet_test_main)
  endif()
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(test_${name} PRIVATE -Wall -Wno-unused-parameter)
  target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h> <QString>)
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;RIVLET_SOURCE_DIR=${PROJECT_SOURCE_DIR};RIVLET_BINARY_DIR=${PROJECT_BINARY_DIR}"
    LABELS "${T_LABELS}")
endfunction()

# rivlet_add_bench(<name> [LIBS <targets...>])
# Builds bench/<name>/*.cpp into the Google Benchmark executable bench_<name>. Benchmarks report
# figures only: they are never registered with CTest and never fail a build.
function(rivlet_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(bench_${name} ${srcs})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} rivlet_bench_main rivlet_test_support benchmark::benchmark)
  target_compile_options(bench_${name} PRIVATE -Wall -Wno-unused-parameter)
endfunction()

# rivlet_opened_library(<source> <macro> <library>)
# For a library that <source> opens on first use (src/platform/LoadedLibrary.h) instead of linking
# it: defines <macro> in that source as the library's SONAME ("libcurl.so.4"), the file the dynamic
# linker would have loaded for -l<library>.
function(rivlet_opened_library source macro library)
  find_library(RIVLET_${macro}_FILE ${library} REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${RIVLET_${macro}_FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "No SONAME found in ${RIVLET_${macro}_FILE}")
  endif()
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS "${macro}=\"${CMAKE_MATCH_1}\"")
endfunction()
