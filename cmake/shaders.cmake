# korvane_embed_shaders(<target> <file> <entry> <stage> <label> [<file> <entry> <stage> <label> ...])
#
# Compiles HLSL shader programs into <target>. <stage> is compute, vertex or
# pixel; <label> names the program in the table of
# platform/d3d11/shader_source.h (find_shader_source). On Windows the HLSL
# text itself is embedded (quoted #includes inlined) and compiled when a
# device is created. Elsewhere glslangValidator (HLSL front end, Shader Model
# 5.0, each register class shifted to its own binding range) and spirv-cross
# turn it into GLSL 4.50 (values between the stages located by semantic), and the package embedded is that GLSL with the
# register every resource was declared at (cmake/shader_package.cmake). A
# program that does not translate fails the build with the tool's message, and
# so does a structured buffer whose elements OpenGL would pad (declare their
# members as scalars: float x, y, z rather than float3).
set(KORVANE_SHADER_SCRIPTS ${CMAKE_CURRENT_LIST_DIR})

if(NOT WIN32)
    find_program(KORVANE_GLSLANG glslangValidator REQUIRED)
    find_program(KORVANE_SPIRV_CROSS spirv-cross REQUIRED)
    find_program(KORVANE_SPIRV_DIS spirv-dis REQUIRED)
endif()

function(korvane_embed_shaders target)
    set(args ${ARGN})
    list(LENGTH args count)
    math(EXPR remainder "${count} % 4")
    if(count EQUAL 0 OR NOT remainder EQUAL 0)
        message(FATAL_ERROR "korvane_embed_shaders(${target}): give file, entry, stage, label")
    endif()
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
    file(MAKE_DIRECTORY ${out_dir})
    set(packages)
    set(manifest "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 4)
        math(EXPR i_entry "${i} + 1")
        math(EXPR i_stage "${i} + 2")
        math(EXPR i_label "${i} + 3")
        list(GET args ${i} file)
        list(GET args ${i_entry} entry)
        list(GET args ${i_stage} stage)
        list(GET args ${i_label} label)
        if(NOT stage MATCHES "^(compute|vertex|pixel)$")
            message(FATAL_ERROR "korvane_embed_shaders: stage '${stage}' of '${label}' "
                "is not compute, vertex or pixel")
        endif()
        get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        get_filename_component(dir ${file} DIRECTORY)
        # Included files are taken to sit beside the program.
        file(GLOB includes CONFIGURE_DEPENDS ${dir}/*.hlsl ${dir}/*.hlsli)
        string(MAKE_C_IDENTIFIER "${label}" id)
        set(package ${out_dir}/${id}.pkg)
        if(WIN32)
            add_custom_command(OUTPUT ${package}
                COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${package}
                    -P ${KORVANE_SHADER_SCRIPTS}/shader_inline.cmake
                DEPENDS ${file} ${includes} ${KORVANE_SHADER_SCRIPTS}/shader_inline.cmake
                COMMENT "Embedding HLSL ${label}" VERBATIM)
        else()
            add_custom_command(OUTPUT ${package}
                COMMAND ${CMAKE_COMMAND} -DGLSLANG=${KORVANE_GLSLANG}
                    -DSPIRV_CROSS=${KORVANE_SPIRV_CROSS} -DSPIRV_DIS=${KORVANE_SPIRV_DIS}
                    -DINPUT=${file} -DENTRY=${entry}
                    -DSTAGE=${stage} -DOUTPUT=${package}
                    -P ${KORVANE_SHADER_SCRIPTS}/shader_package.cmake
                DEPENDS ${file} ${includes} ${KORVANE_SHADER_SCRIPTS}/shader_package.cmake
                COMMENT "Translating shader ${label}" VERBATIM)
        endif()
        list(APPEND packages ${package})
        string(APPEND manifest "${label}|${stage}|${entry}|${package}\n")
    endforeach()
    set(manifest_file ${out_dir}/manifest.txt)
    file(WRITE ${manifest_file}.new "${manifest}")
    file(COPY_FILE ${manifest_file}.new ${manifest_file} ONLY_IF_DIFFERENT)
    set(table ${out_dir}/shader_table.cpp)
    add_custom_command(OUTPUT ${table}
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -DOUTPUT=${table}
            -P ${KORVANE_SHADER_SCRIPTS}/shader_table.cmake
        DEPENDS ${packages} ${manifest_file} ${KORVANE_SHADER_SCRIPTS}/shader_table.cmake
        COMMENT "Embedding shaders of ${target}" VERBATIM)
    target_sources(${target} PRIVATE ${table})
endfunction()
