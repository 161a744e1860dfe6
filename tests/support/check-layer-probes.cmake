# Builds each layer probe of cmake/LayerProbes.cmake and checks that it fails for want of its header, or
# builds, as its row says.
string(REPLACE "," ";" probes "${PROBES}")
foreach(row IN LISTS probes)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 probe)
    list(GET row 1 layer)
    list(GET row 2 header)
    list(GET row 3 expected)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${probe} RESULT_VARIABLE result
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(FIND "${output}" "${header}: No such file" missing)
    if(expected STREQUAL "fails" AND (result EQUAL 0 OR missing EQUAL -1))
        message(SEND_ERROR "${layer} includes ${header}, against the layers, and it did not fail for want "
                           "of the header:\n${output}")
    elseif(expected STREQUAL "builds" AND NOT result EQUAL 0)
        message(SEND_ERROR "${layer} includes ${header}, along the layers, and it did not build:\n${output}")
    else()
        message(STATUS "${layer} includes ${header}: ${expected}")
    endif()
endforeach()
