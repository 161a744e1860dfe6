# Keeps the test build short enough for a two-core machine. The code under test is built as every other
# build of the same type builds it; only the tests' own code is compiled for a short build, and the library
# headers nearly every file of a target parses are parsed once per target.

if(QUILLMARCH_SANITIZE)
    # A sanitizer's reports use line tables and inlined frames, which -g1 keeps; the debug info of every
    # variable made a fifth of the build's time and most of each link.
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()

# Library headers only: a project header in here would rebuild every file of the target when it changes.
set(QUILLMARCH_PCH_STD <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <optional> <span>
    <string> <string_view> <unordered_map> <variant> <vector>)
set(QUILLMARCH_PCH_QT_CORE <QObject> <QPointer> <QString> <QStringList> <QVariant>)
set(QUILLMARCH_PCH_QT ${QUILLMARCH_PCH_QT_CORE} <QColor> <QFont> <QPalette> <QWidget> <QLabel> <QLineEdit>
    <QPushButton> <QVBoxLayout> <QHBoxLayout>)

# The window's code: Qt's headers are most of what each of its files parses. A QtCore layer gets QtCore's
# only, so a widget it uses without including fails there too.
function(quillmarch_app_code target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "QT_CORE" "" "")
    if(arg_QT_CORE)
        target_precompile_headers(${target} PRIVATE ${QUILLMARCH_PCH_STD} ${QUILLMARCH_PCH_QT_CORE})
    else()
        target_precompile_headers(${target} PRIVATE ${QUILLMARCH_PCH_STD} ${QUILLMARCH_PCH_QT})
    endif()
endfunction()

# Every test is a start of its suite's executable: a position-dependent one starts without relocating the
# million addresses the sanitizers' tables hold (a third of a start).
function(quillmarch_test_executable target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_link_options(${target} PRIVATE -no-pie)
    endif()
endfunction()

# Test code: built with little optimization (a test's own code runs once and spends its time in the code it
# tests), with GoogleTest and the suite's common headers precompiled.
function(quillmarch_test_code target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PCH")
    target_compile_options(${target} PRIVATE -Og)
    quillmarch_test_executable(${target})
    if(arg_PCH)
        target_precompile_headers(${target} PRIVATE ${arg_PCH})
    endif()
endfunction()

set(QUILLMARCH_PCH_CORE_TESTS ${QUILLMARCH_PCH_STD} <gtest/gtest.h> <nlohmann/json.hpp> <random> <sstream>)
set(QUILLMARCH_PCH_APP_TESTS ${QUILLMARCH_PCH_STD} ${QUILLMARCH_PCH_QT} <gtest/gtest.h> <QApplication> <QTest>
    <QSignalSpy>)
