# Build settings shared by every layer: warnings, static Windows programs, dependencies,
# and kit_add_test() for GoogleTest programs (run under Wine in the win64 build).

set(KIT_WINDOWS ${WIN32})
set(KIT_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
set(KIT_CACHE_DIR "${KIT_ROOT}/build/cache" CACHE PATH "Downloads and generated sources kept across builds")

add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 at -O3 reports std::string copies inlined from <string> as overlapping memcpy
# (-Wrestrict false positives in libstdc++'s own code); every optimised build would stop on them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(KIT_WINDOWS)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # No DLL beside the programs but the system's.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(KIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every layer includes headers by their path from the top: "classlib/System.h".
include_directories(${KIT_ROOT} ${CMAKE_BINARY_DIR}/generated)

find_package(Threads REQUIRED)

# zlib: Debian's in the native build, libz-mingw-w64-dev's static library in the Windows builds.
if(KIT_WINDOWS)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# SQLite: the system library natively; on Windows the amalgamation of the same Debian
# source package, compiled in.
if(KIT_WINDOWS)
  set(KIT_SQLITE_DIR "${KIT_CACHE_DIR}/sqlite")
  if(NOT EXISTS "${KIT_SQLITE_DIR}/sqlite3.c")
    execute_process(COMMAND ${KIT_ROOT}/tools/sqlite-amalgamation ${KIT_SQLITE_DIR}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not make the SQLite amalgamation in ${KIT_SQLITE_DIR}")
    endif()
  endif()
  add_library(kit_sqlite3 STATIC "${KIT_SQLITE_DIR}/sqlite3.c")
  target_include_directories(kit_sqlite3 SYSTEM PUBLIC "${KIT_SQLITE_DIR}")
  target_compile_definitions(kit_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
  target_compile_options(kit_sqlite3 PRIVATE -w)
  add_library(SQLite::SQLite3 ALIAS kit_sqlite3)
else()
  find_package(SQLite3 REQUIRED)
endif()

if(KIT_TESTS)
  if(KIT_WINDOWS)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

# kit_add_test(NAME SOURCES src... LIBS lib... [LABELS label...] [WINDOWS])
# A GoogleTest program registered with CTest. Native only, unless WINDOWS is given: then it
# is built in the Windows flavours too and runs under Wine (tools/wine-exec) in win64.
function(kit_add_test name)
  cmake_parse_arguments(T "WINDOWS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT KIT_TESTS)
    return()
  endif()
  if(KIT_WINDOWS AND NOT T_WINDOWS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest Threads::Threads)
  if(KIT_WINDOWS AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    return() # 32-bit programs cannot execute on these machines
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 1200)
endfunction()
