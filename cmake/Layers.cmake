# The layers are targets, and a target finds a header under its path from the repository root only when
# the header belongs to it or to a target it links: each target's headers are links in a folder of its own,
# passed on to what links it. An include that runs up a layer then fails to compile ("No such file").

# Gives `target` the folder of links to the headers among its sources.
function(quillmarch_layer target)
    set(folder ${PROJECT_BINARY_DIR}/layers/${target})
    get_target_property(sources ${target} SOURCES)
    set(links)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE name)
        set(link ${folder}/${name})
        list(APPEND links ${link})
        # An unchanged link is left alone, so nothing that includes it looks changed.
        if(IS_SYMLINK ${link})
            file(READ_SYMLINK ${link} points)
            if(points STREQUAL source)
                continue()
            endif()
        endif()
        cmake_path(GET link PARENT_PATH parent)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${source} ${link} SYMBOLIC)
    endforeach()
    # A header that left the target since the last configure leaves its folder too.
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${folder}/*)
    foreach(link IN LISTS present)
        if(NOT link IN_LIST links)
            file(REMOVE ${link})
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${folder})
endfunction()

# The sources of one layer of the application: everything below app/`folder`.
function(quillmarch_app_folder out folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/${folder}/*.cpp
         ${PROJECT_SOURCE_DIR}/app/${folder}/*.h)
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
