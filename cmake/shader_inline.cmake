# Build step of korvane_embed_shaders on Windows: the HLSL program with its
# quoted #includes (relative to the including file) written in place, so that
# D3DCompile needs no include handler.
#   cmake -DINPUT=x.hlsl -DOUTPUT=x.pkg -P shader_inline.cmake
function(inline_file path depth out)
    if(depth GREATER 16)
        message(FATAL_ERROR "#include nested too deeply at ${path}")
    endif()
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "shader include not found: ${path}")
    endif()
    get_filename_component(dir ${path} DIRECTORY)
    file(READ ${path} text)
    while(text MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(directive "${CMAKE_MATCH_0}")
        math(EXPR next "${depth} + 1")
        inline_file(${dir}/${CMAKE_MATCH_1} ${next} included)
        string(REPLACE "${directive}" "${included}" text "${text}")
    endwhile()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

inline_file(${INPUT} 0 source)
file(WRITE ${OUTPUT} "${source}")
