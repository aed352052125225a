# Warnings as errors on our own code only (third-party sources keep their flags).
function(pi_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /utf-8 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC 12 reports std::string concatenation as overlapping memcpy at -O2 (a known false
      # positive of -Wrestrict in libstdc++'s inlined code).
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()

# pi_library(name SOURCES ... WIN32 ... POSIX ... DEPS ...)
# Platform files are picked by suffix: the _win32 list for Windows, the _posix list elsewhere.
function(pi_library name)
  cmake_parse_arguments(A "" "" "SOURCES;WIN32;POSIX;DEPS" ${ARGN})
  set(src ${A_SOURCES})
  if(WIN32)
    list(APPEND src ${A_WIN32})
  else()
    list(APPEND src ${A_POSIX})
  endif()
  add_library(${name} STATIC ${src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  pi_warnings(${name})
endfunction()

# pi_test(name SOURCES ... DEPS ...): a GoogleTest executable. Natively each test case is
# discovered for CTest; in the cross build the whole executable is one CTest test run under Wine.
function(pi_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} gtest gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE PI_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             PI_BINARY_DIR="${PROJECT_BINARY_DIR}")
  pi_warnings(${name})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS "${A_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 LABELS "${A_LABELS}")
  endif()
endfunction()

# pi_version_info(version.h out.h): APP_VERSION ("2026.04.09.2") as the version resource needs it,
# PI_VERSION_NUMBERS (2026,4,9,2) and PI_VERSION_TEXT, for resources/app.rc.
function(pi_version_info version_h out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${version_h})
  file(STRINGS ${version_h} line REGEX "APP_VERSION = \"")
  if(NOT line MATCHES "\"(([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+))\"")
    message(FATAL_ERROR "${version_h}: APP_VERSION is not four numbers joined by dots")
  endif()
  set(PI_VERSION_TEXT ${CMAKE_MATCH_1})
  set(numbers)
  foreach(i 2 3 4 5)
    math(EXPR n "${CMAKE_MATCH_${i}}") # without leading zeros, which rc would read as octal
    list(APPEND numbers ${n})
  endforeach()
  string(JOIN "," PI_VERSION_NUMBERS ${numbers})
  file(CONFIGURE OUTPUT ${out} CONTENT "// Made by CMake from src/base/version.h.
#define PI_VERSION_NUMBERS @PI_VERSION_NUMBERS@
#define PI_VERSION_TEXT \"@PI_VERSION_TEXT@\"
" @ONLY)
endfunction()
