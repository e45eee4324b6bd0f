# Precompiled headers. Most of a translation unit's time goes into parsing Qt,
# nlohmann json, QCoro and GoogleTest again and again; each target family
# parses them once. Only third-party and standard headers go in: a project
# header here would rebuild every file of the family on each edit. The
# precompiled header comes before a file's first line, so a macro a file sets
# before its includes cannot reach these headers; OpenSSL stays out for that
# reason (hotp.cpp sets OPENSSL_SUPPRESS_DEPRECATED), and it parses quickly.
#
# A compiler accepts a precompiled header only when the options that shape it
# match: the same -D set (gcc refuses one built with a macro the user lacks),
# the same -fPIC/-fPIE choice, the same sanitizers. So a family shares one
# header (REUSE_FROM) only among targets whose flags agree:
#   core     AppCore
#   widgets  App, reused by HostLib
#   tests    TestSupport, reused by core_tests, gui_tests and host_tests
#   bench    the first benchmark, reused by the others
#   fuzz     FuzzCore (the clang build of the fuzzers)
# CMake adds -Winvalid-pch, so a header that stops matching shows up as a
# warning (an error under QZ_WERROR) instead of silently slowing the build.
#
# ccache caches these builds when its sloppiness allows it; the top-level
# CMakeLists.txt sets CCACHE_SLOPPINESS through the compiler launcher.
# Off by default in unity builds: a batch parses the heavy headers once for
# 16 sources, and the header itself costs about as much to build as it saves
# there (and every file of the family waits for it).
if(QZ_UNITY)
  set(qz_pch_default OFF)
else()
  set(qz_pch_default ON)
endif()
option(QZ_PCH "Use precompiled headers" ${qz_pch_default})

set(QZ_PCH_CORE
  <functional> <memory> <optional> <string> <vector>
  <QByteArray> <QDateTime> <QList> <QObject> <QString> <QStringList>
  <QCoroTask>
  <nlohmann/json.hpp>)

set(QZ_PCH_WIDGETS ${QZ_PCH_CORE} <QWidget>)

# No <QTest> here: it reads QT_WIDGETS_LIB, which only the widget suites define.
set(QZ_PCH_TESTS ${QZ_PCH_CORE} <gtest/gtest.h>)

set(QZ_PCH_BENCH ${QZ_PCH_CORE} <benchmark/benchmark.h>)
set(QZ_PCH_FUZZ ${QZ_PCH_CORE})

# qz_precompile(<target> <family>): the first target of a family builds the
# header, later ones reuse it.
function(qz_precompile target family)
  if(NOT QZ_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY QZ_PCH_OWNER_${family})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    string(TOUPPER "${family}" upper)
    target_precompile_headers(${target} PRIVATE ${QZ_PCH_${upper}})
    set_property(GLOBAL PROPERTY QZ_PCH_OWNER_${family} ${target})
  endif()
endfunction()
