# Every target links project_options: the language level, the warnings and the
# Qt strictness switches live here, not in directory-wide settings.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
target_compile_options(project_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wno-missing-field-initializers
  "$<$<CXX_COMPILER_ID:GNU>:-Wshadow=local;-fcoroutines>")

# The project's own code casts with the named casts only; third-party headers
# come in as system headers and are not checked.
target_compile_options(project_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)

# Hardening of every program and library we build: stack canaries on functions
# with arrays or address-taken locals, probes so that a large stack frame
# cannot jump the guard page, and a read-only relocation table bound at start
# (full RELRO, -z now). Every optimised build fortifies the C library's
# string and memory calls (_FORTIFY_SOURCE): RelWithDebInfo is what
# scripts/run.sh builds and `cmake --install` installs, not only Release. The
# macro needs optimisation and warns without it, so a target whose own code
# builds at -O0 (the tests' code in CI) sets QZ_NO_FORTIFY; the sanitizer and
# fuzz builds bring their own checks of the same calls. Builds with tests
# also check the standard library's preconditions (bounds of operator[],
# front() of an empty vector).
target_compile_options(project_options INTERFACE
  -fstack-protector-strong -fstack-clash-protection)
target_link_options(project_options INTERFACE -Wl,-z,relro -Wl,-z,now)
if(QZ_BUILD_TESTS)
  target_compile_definitions(project_options INTERFACE _GLIBCXX_ASSERTIONS)
endif()

# Warnings are errors in CI (QZ_IN_CI: the CI environment variable is set
# there), so a warning cannot slip into main; a local build only shows them.
option(QZ_WERROR "Treat compiler warnings as errors" ${QZ_IN_CI})
if(QZ_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()
target_compile_definitions(project_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH)

# gcc treats every source a unity batch includes as a header, and warns that
# a class using a type from that source's anonymous namespace has no linkage;
# that is only a fault in a real header, which the separate builds still check.
if(QZ_UNITY)
  target_compile_options(project_options INTERFACE
    "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
endif()

# -fno-sanitize-recover: a finding stops the test with a report and a
# failing exit code instead of scrolling past. clang 14 leaves out
# -fsanitize=function, as the fuzz build does (it fails on coroutine code).
option(QZ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QZ_SANITIZE)
  set(qz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
    $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function>)
  target_compile_options(project_options INTERFACE ${qz_sanitizers} -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE ${qz_sanitizers})
endif()

# The fortified calls of the hardening above (see there), where they can work.
set(qz_fortify_configs "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
set(qz_fortify_wanted "$<NOT:$<BOOL:$<TARGET_PROPERTY:QZ_NO_FORTIFY>>>")
if(NOT QZ_SANITIZE AND NOT QZ_BUILD_FUZZ)
  target_compile_options(project_options INTERFACE
    "$<$<AND:${qz_fortify_configs},${qz_fortify_wanted}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

# Sources are found by glob. When the list of a target's files changes, moc's
# own step does not notice a new header (ninja sees only headers it scanned
# before), so the library would link without the new meta-objects. Dropping
# the step's stamp makes ninja run it again.
function(qz_refresh_autogen_on_new_files target)
  string(SHA256 digest "${ARGN}")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen_files.sha256")
  set(previous "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" previous)
  endif()
  if(NOT previous STREQUAL digest)
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    file(WRITE "${stamp}" "${digest}")
  endif()
endfunction()
