# Shared helpers for declaring modules, tests and benchmarks. Modules glob
# their own folder so adding a file never touches a shared list.

# Modules in build order: each builds only on those before it.
set(PAPERLOFT_MODULES
  platform logger support metadata database import browserdata indexfolder contentindex
  theme controls collectionview browser documents quicklook sidebar importing inspector search safebox scanner dialogs
  sharing http app)
# Our stand-ins for the desktop frameworks under src/platform, one library per
# folder, in the order they build on each other.
set(PAPERLOFT_PLATFORM_MODULES
  foundation objectstore searchindex xattr fileinfo fsevents helper tls bonjour imagecapture diskimage windowsystem)

set(PAPERLOFT_PCH_HEADERS
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile>
  <QtCore/QHash> <QtCore/QList> <QtCore/QMap> <QtCore/QObject>
  <QtCore/QString> <QtCore/QVariant> <functional> <memory> <mutex> <vector>)

# Every library reuses one precompiled header and every test program another:
# a copy per target cost each build folder gigabytes and every clean build
# minutes. A holder is of the same kind as its users (library or program), so
# the code-model flags the header was made with match theirs.
# A target built with definitions of its own (a package's -D_REENTRANT) reads
# the headers as text instead; that is no fault worth failing the build on.
set(CMAKE_PCH_WARN_INVALID OFF)
set(pch_folder ${CMAKE_BINARY_DIR}/pch)
file(MAKE_DIRECTORY ${pch_folder})
file(WRITE ${pch_folder}/library.cpp "// Holds the libraries' precompiled header.\n")
file(WRITE ${pch_folder}/program.cpp "int main() { return 0; }\n")
add_library(paperloft_pch_library STATIC ${pch_folder}/library.cpp)
target_link_libraries(paperloft_pch_library PRIVATE Qt6::Core)
set_target_properties(paperloft_pch_library PROPERTIES AUTOMOC OFF)
target_precompile_headers(paperloft_pch_library PRIVATE ${PAPERLOFT_PCH_HEADERS})

# paperloft_module(<target> DEPS <libs...>)
# One static library made of every .cpp/.h in the calling folder.
function(paperloft_module target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${target} REUSE_FROM paperloft_pch_library)
endfunction()

# One GoogleTest executable made of every .cpp in the calling folder.
function(paperloft_test_executable name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} testsupport GTest::gtest GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM paperloft_pch_tests)
endfunction()

# The test programs' holder; made once the test libraries are found.
function(paperloft_test_pch)
  add_executable(paperloft_pch_tests ${pch_folder}/program.cpp)
  target_link_libraries(paperloft_pch_tests PRIVATE Qt6::Core GTest::gtest)
  set_target_properties(paperloft_pch_tests PROPERTIES AUTOMOC OFF)
  target_precompile_headers(paperloft_pch_tests PRIVATE ${PAPERLOFT_PCH_HEADERS} <gtest/gtest.h>)
endfunction()

# paperloft_test(<name> DEPS <libs...>)
# One GoogleTest executable made of every .cpp in the calling folder.
function(paperloft_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  paperloft_test_executable(${name} ${ARG_DEPS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES NO_PRETTY_TYPES
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# paperloft_xvfb_test(<name> DEPS <libs...> [NO_WINDOW_MANAGER])
# Like paperloft_test, for tests that need a real X server: they link the xcb
# variant of the test main (testsupport_xcb, added here) and carry the label
# "xvfb" ("xvfb-nowm" with NO_WINDOW_MANAGER), which the plain ctest run of
# scripts/test leaves out (-LE xvfb); scripts/test then runs them one at a
# time on a private Xvfb display: the "xvfb-nowm" ones with no window manager
# at all, the "xvfb" ones under openbox.
# Run outside scripts/test without DISPLAY, they report themselves skipped.
function(paperloft_xvfb_test name)
  cmake_parse_arguments(ARG "NO_WINDOW_MANAGER" "" "DEPS" ${ARGN})
  paperloft_test_executable(${name} testsupport_xcb ${ARG_DEPS})
  set(label xvfb)
  if(ARG_NO_WINDOW_MANAGER)
    set(label xvfb-nowm)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES NO_PRETTY_TYPES DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${label} RUN_SERIAL TRUE SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()

# paperloft_bench(<name> DEPS <libs...> SOURCES <files...>)
function(paperloft_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# paperloft_fuzzer(<name> DEPS <libs...> SOURCES <files...>)
function(paperloft_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()

# Adds every sub-folder of the calling folder that has a CMakeLists.txt.
function(paperloft_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
