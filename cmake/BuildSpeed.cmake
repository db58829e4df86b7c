# What keeps a build from scratch short: static libraries built side by
# side, precompiled headers and, for the tests, a quicker linker. None of them
# changes what is built.
#
# A static library needs no other library to be built first, nor do moc's
# runs (no library generates headers at build time): each library's files
# compile as soon as the build starts instead of waiting for the libraries it
# uses. Only the programs wait, to link.
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

# Precompiled headers hold only Qt and standard headers, never the project's
# own, so an edit to a project header rebuilds no more than before. A group of
# targets that compiles with the same flags and definitions (the same Qt
# modules) shares one, built by a small library of its own that depends on
# nothing to be built (qakb_pch_host), so the header is ready early.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which also shows
# an #include a file forgot and the precompiled header made up for.
include_guard(GLOBAL)

# ccache caches a compile that uses a precompiled header only when its
# sloppiness lets the header's macros and __TIME__ go unchecked (ccache's
# manual, "Precompiled headers"); our headers define no macro of their own
# before the precompiled one. Without it ccache would run every compile.
foreach(_lang C CXX)
  if(CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_${_lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_${_lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# QtCore and the standard library: core, data and the command-line commands.
set(QAKB_PCH_CORE
  <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QObject> <QSet> <QString> <QStringList> <QVariant> <QVector>
  <algorithm> <functional> <memory> <optional> <string> <vector>)
# With QtGui: the look, the seed, the renderer, the drawing commands, benchmarks.
set(QAKB_PCH_GUI ${QAKB_PCH_CORE}
  <QColor> <QFont> <QGuiApplication> <QImage> <QPainter> <QPixmap> <QTextDocument>)
# With QtWidgets: the windows.
set(QAKB_PCH_WIDGETS ${QAKB_PCH_GUI}
  <QAction> <QApplication> <QDialog> <QGridLayout> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit>
  <QMenu> <QPushButton> <QScrollBar> <QTextBrowser> <QToolButton> <QVBoxLayout> <QWidget>)
# The tests: <QtTest> brings all of QtCore, and QtGui's or QtWidgets' test
# helpers when the test links them.
set(QAKB_PCH_TESTS <QtTest> <QTemporaryDir> <QProcess> <QSignalSpy> <memory> <functional>)
set(QAKB_PCH_TESTS_WIDGETS ${QAKB_PCH_TESTS} ${QAKB_PCH_WIDGETS})

# A static library named name that only builds the precompiled header of
# group for the targets that compile with the usage requirements of the
# libraries in ARGN; they reuse it.
function(qakb_pch_host name group)
  set(_anchor ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${_anchor} CONTENT "// Builds the precompiled header ${group}.\n")
  add_library(${name} STATIC ${_anchor})
  target_link_libraries(${name} PUBLIC ${ARGN})
  # Nothing for moc here; without its step the header is built among the
  # first jobs instead of after every target's moc step.
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  qakb_precompile_headers(${name} ${group})
endfunction()

# Builds the precompiled header of the group (CORE, GUI, WIDGETS, TESTS, TESTS_WIDGETS) for
# target, which then hosts it for the targets that reuse it.
function(qakb_precompile_headers target group)
  target_precompile_headers(${target} PRIVATE ${QAKB_PCH_${group}})
  _qakb_pch_settings(${target})
endfunction()

# target compiles with host's precompiled header: both must have the same
# compile definitions and flags.
function(qakb_reuse_precompiled_headers target host)
  target_precompile_headers(${target} REUSE_FROM ${host})
  _qakb_pch_settings(${target})
endfunction()

function(_qakb_pch_settings target)
  # Loading a precompiled header costs seconds; the file that gathers the
  # moc output is empty or short and compiles faster without it.
  get_target_property(_bin ${target} BINARY_DIR)
  set_source_files_properties(${_bin}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC falls back to the plain headers when a precompiled one does not fit
    # the flags; say so instead of losing the time unnoticed.
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endif()
endfunction()

# The tests link with gold when the compiler can use it: some fifty programs
# each with the whole debug information of the libraries, which GNU ld links
# about twice as slowly. The programs themselves keep the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold" QAKB_LINKER_GOLD)
function(qakb_fast_link target)
  if(QAKB_LINKER_GOLD)
    target_link_options(${target} PRIVATE -fuse-ld=gold)
  endif()
endfunction()
