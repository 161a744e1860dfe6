# Read by ctest after the discovered tests. With QUILLMARCH_FULL_CORPUS set (and not 0) the corpus tests walk
# every catalog on the system, which takes far longer than a test's regular limit; a test's own TIMEOUT is
# not overridden by ctest's --timeout, so the limit is lifted here.
if(NOT "$ENV{QUILLMARCH_FULL_CORPUS}" STREQUAL "" AND NOT "$ENV{QUILLMARCH_FULL_CORPUS}" STREQUAL "0")
    foreach(test IN LISTS quillmarch_tests_TESTS quillmarch_app_tests_TESTS)
        set_tests_properties("${test}" PROPERTIES TIMEOUT 86400)
    endforeach()
endif()
