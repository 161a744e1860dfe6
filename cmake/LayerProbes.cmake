# One small target per row, built only by the Layers.includes test: an include against the layers must fail
# to compile for want of the header, and an include along them must build (so a failure is the layers').
# A row: the layer the probe links, the include, "fails" or "builds".
set(QUILLMARCH_LAYER_PROBES
    "VelaCore|<QObject>|fails"
    "VelaCore|\"app/facts/AppData.h\"|fails"
    "VelaCore|\"core/po/POParser.h\"|builds"
    "QuillmarchFacts|\"app/state/Preferences.h\"|fails"
    "QuillmarchFront|\"app/state/PODocument.h\"|fails"
    "QuillmarchFront|\"app/state/platform/Scheduler.h\"|fails"
    "QuillmarchFront|<QWidget>|fails"
    "QuillmarchFront|\"app/facts/AppInfo.h\"|builds"
    "QuillmarchFront|\"app/facts/InterfaceLanguage.h\"|builds"
    "QuillmarchState|\"app/views/NextTurn.h\"|fails"
    "QuillmarchState|\"app/views/ai/AITranslationSheet.h\"|fails"
    "QuillmarchState|<QWidget>|fails"
    "QuillmarchState|\"app/facts/AppInfo.h\"|builds"
    "QuillmarchState|\"app/state/ai/AITranslationSession.h\"|builds"
    "QuillmarchWidgets|\"app/shell/QuillmarchCommands.h\"|fails"
    "QuillmarchWidgets|\"app/state/WorkspaceModel.h\"|builds"
    "QuillmarchShell|\"app/views/MainView.h\"|builds")

set(probes)
set(index 0)
foreach(row IN LISTS QUILLMARCH_LAYER_PROBES)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 layer)
    list(GET row 1 include)
    list(GET row 2 expected)
    math(EXPR index "${index} + 1")
    set(probe layer_probe_${index})
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/layer-probes/${probe}.cpp CONTENT "#include ${include}\n")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/layer-probes/${probe}.cpp)
    target_link_libraries(${probe} PRIVATE ${layer})
    string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" header "${include}")
    list(APPEND probes "${probe}|${layer}|${header}|${expected}")
endforeach()
string(REPLACE ";" "," probes "${probes}")
add_test(NAME Layers.includes COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} "-DPROBES=${probes}"
         -P ${PROJECT_SOURCE_DIR}/tests/support/check-layer-probes.cmake)
set_tests_properties(Layers.includes PROPERTIES TIMEOUT 600)
