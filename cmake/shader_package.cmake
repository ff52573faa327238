# Build step of korvane_embed_shaders: one HLSL program to the package the
# OpenGL layer of platform/d3d11 reads (format in gl/shader_package.h).
#   cmake -DGLSLANG=... -DSPIRV_CROSS=... -DSPIRV_DIS=... -DINPUT=x.hlsl -DENTRY=main
#         -DSTAGE=compute|vertex|pixel -DOUTPUT=x.pkg -P shader_package.cmake
#
# Each Direct3D register class gets its own binding range, so the register a
# resource was declared at can be read back from its binding:
#   t0..t127 -> 0..127, s0..s15 -> 128..143, b0..b13 -> 144..157,
#   u0..u7 -> 160..167.
set(sampler_base 128)
set(cbuffer_base 144)
set(uav_base 160)

if(STAGE STREQUAL "compute")
    set(glslang_stage comp)
elseif(STAGE STREQUAL "vertex")
    set(glslang_stage vert)
elseif(STAGE STREQUAL "pixel")
    set(glslang_stage frag)
else()
    message(FATAL_ERROR "unknown shader stage '${STAGE}'")
endif()

get_filename_component(dir ${INPUT} DIRECTORY)
set(spirv ${OUTPUT}.spv)
execute_process(
    COMMAND ${GLSLANG} -D -V --hlsl-iomap -fhlsl_functionality1 -e ${ENTRY} -S ${glslang_stage} -I${dir}
        --shift-texture-binding 0 --shift-sampler-binding ${sampler_base}
        --shift-UBO-binding ${cbuffer_base} --shift-uav-binding ${uav_base}
        -o ${spirv} ${INPUT}
    RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "glslangValidator failed on ${INPUT} (${ENTRY}):\n${log}")
endif()
execute_process(COMMAND ${SPIRV_CROSS} --version 450 --no-es ${spirv}
    RESULT_VARIABLE status OUTPUT_VARIABLE glsl ERROR_VARIABLE log)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "spirv-cross failed on ${INPUT} (${ENTRY}):\n${log}")
endif()
execute_process(COMMAND ${SPIRV_CROSS} ${spirv} --reflect
    RESULT_VARIABLE status OUTPUT_VARIABLE reflection ERROR_VARIABLE log)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "spirv-cross --reflect failed on ${INPUT} (${ENTRY}):\n${log}")
endif()
execute_process(COMMAND ${SPIRV_DIS} ${spirv}
    RESULT_VARIABLE status OUTPUT_VARIABLE assembly ERROR_VARIABLE log)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "spirv-dis failed on ${INPUT} (${ENTRY}):\n${log}")
endif()
file(REMOVE ${spirv})

# Direct3D pairs vertex outputs with pixel inputs by semantic, glslang numbers
# them in declaration order: the values passed between the stages get the
# location their semantic names instead (TEXCOORDn -> n, COLORn -> 16 + n),
# so a pixel program may read any subset of what the vertex program writes.
if(STAGE STREQUAL "vertex")
    set(varying_class Output)
    set(varying_keyword out)
elseif(STAGE STREQUAL "pixel")
    set(varying_class Input)
    set(varying_keyword in)
endif()
if(DEFINED varying_class)
    string(REGEX MATCHALL "OpDecorateString %[A-Za-z0-9_]+ UserSemantic \"[A-Za-z_0-9]+\""
        semantics "${assembly}")
    set(renumbered "${glsl}")
    foreach(decoration IN LISTS semantics)
        string(REGEX REPLACE "OpDecorateString (%[A-Za-z0-9_]+) .*" "\\1" id "${decoration}")
        string(REGEX REPLACE ".*\"([A-Za-z_0-9]+)\"" "\\1" semantic "${decoration}")
        string(TOUPPER "${semantic}" semantic)
        if(NOT assembly MATCHES "${id} = OpVariable %[A-Za-z0-9_]+ ${varying_class}")
            continue()
        endif()
        if(semantic MATCHES "^SV_")
            continue()
        endif()
        if(NOT assembly MATCHES "OpDecorate ${id} Location ([0-9]+)")
            continue()
        endif()
        set(old ${CMAKE_MATCH_1})
        if(semantic MATCHES "^TEXCOORD([0-9]*)$")
            set(index "${CMAKE_MATCH_1}")
            set(base 0)
        elseif(semantic MATCHES "^COLOR([0-9]*)$")
            set(index "${CMAKE_MATCH_1}")
            set(base 16)
        else()
            message(FATAL_ERROR "${INPUT} (${ENTRY}): pass values between the stages with "
                "TEXCOORDn or COLORn semantics, not ${semantic}")
        endif()
        if(index STREQUAL "")
            set(index 0)
        endif()
        math(EXPR new "${base} + ${index}")
        string(REPLACE "layout(location = ${old}) ${varying_keyword} "
            "layout(location = @${new}@) ${varying_keyword} " renumbered "${renumbered}")
    endforeach()
    string(REGEX REPLACE "location = @([0-9]+)@" "location = \\1" glsl "${renumbered}")
endif()
# The binding numbers above only carry the registers into the reflection;
# OpenGL's binding points are numbered when the program is linked, so the
# GLSL keeps none (they would exceed the driver's limits).
string(REGEX REPLACE "layout\\(binding = [0-9]+\\) " "" glsl "${glsl}")
string(REGEX REPLACE "binding = [0-9]+, " "" glsl "${glsl}")
string(REGEX REPLACE ", binding = [0-9]+" "" glsl "${glsl}")

# The (name, binding) pairs of one resource list of the reflection.
function(resources key out_names out_bindings)
    set(names)
    set(bindings)
    string(JSON count ERROR_VARIABLE missing LENGTH "${reflection}" ${key})
    if(NOT missing AND count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON name GET "${reflection}" ${key} ${i} name)
            string(JSON binding GET "${reflection}" ${key} ${i} binding)
            list(APPEND names ${name})
            list(APPEND bindings ${binding})
        endforeach()
    endif()
    set(${out_names} ${names} PARENT_SCOPE)
    set(${out_bindings} ${bindings} PARENT_SCOPE)
endfunction()

set(header "korvane-glsl 1\nstage ${STAGE}\n")
function(check_range what binding low high)
    if(binding LESS low OR binding GREATER high)
        message(FATAL_ERROR "${INPUT} (${ENTRY}): ${what} at binding ${binding} is outside "
            "its register range")
    endif()
endfunction()

resources(ubos names bindings)
foreach(name binding IN ZIP_LISTS names bindings)
    check_range("cbuffer ${name}" ${binding} ${cbuffer_base} 157)
    math(EXPR reg "${binding} - ${cbuffer_base}")
    string(APPEND header "cbuffer ${reg} ${name}\n")
endforeach()
resources(ssbos names bindings)
foreach(name binding IN ZIP_LISTS names bindings)
    if(binding GREATER_EQUAL ${uav_base})
        check_range("RWStructuredBuffer ${name}" ${binding} ${uav_base} 167)
        math(EXPR reg "${binding} - ${uav_base}")
        string(APPEND header "rwbuffer ${reg} ${name}\n")
    else()
        check_range("StructuredBuffer ${name}" ${binding} 0 127)
        string(APPEND header "buffer ${binding} ${name}\n")
    endif()
endforeach()
# Structured buffers hold the same bytes on both sides only when OpenGL's
# std430 layout packs their elements as tightly as Direct3D does; a float3
# member, for one, is padded to 16 bytes there. Elements must keep the size
# of their members added up.
function(vector_bytes type out)
    set(bytes 0)
    if(type MATCHES "^(float|int|uint)$")
        set(bytes 4)
    elseif(type MATCHES "^[iu]?vec([234])$")
        math(EXPR bytes "4 * ${CMAKE_MATCH_1}")
    endif()
    set(${out} ${bytes} PARENT_SCOPE)
endfunction()
foreach(name IN LISTS names)
    string(JSON count LENGTH "${reflection}" ssbos)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON block_name GET "${reflection}" ssbos ${i} name)
        if(NOT block_name STREQUAL name)
            continue()
        endif()
        string(JSON block_type GET "${reflection}" ssbos ${i} type)
        string(JSON element_type ERROR_VARIABLE no_element
            GET "${reflection}" types ${block_type} members 0 type)
        string(JSON stride ERROR_VARIABLE no_stride
            GET "${reflection}" types ${block_type} members 0 array_stride)
        if(no_element OR no_stride)
            continue()
        endif()
        vector_bytes("${element_type}" tight)
        if(tight EQUAL 0)
            string(JSON member_count ERROR_VARIABLE not_struct
                LENGTH "${reflection}" types ${element_type} members)
            if(not_struct)
                continue()
            endif()
            math(EXPR last_member "${member_count} - 1")
            foreach(m RANGE ${last_member})
                string(JSON member_type GET "${reflection}" types ${element_type} members ${m} type)
                vector_bytes("${member_type}" bytes)
                if(bytes EQUAL 0)
                    set(tight 0)
                    break()
                endif()
                math(EXPR tight "${tight} + ${bytes}")
            endforeach()
        endif()
        if(tight GREATER 0 AND NOT tight EQUAL stride)
            message(FATAL_ERROR "${INPUT} (${ENTRY}): the elements of structured buffer "
                "${name} take ${stride} bytes in OpenGL but ${tight} in Direct3D; declare "
                "them with scalar members (float x, y, z rather than float3)")
        endif()
    endforeach()
endforeach()

resources(images names bindings)
foreach(name binding IN ZIP_LISTS names bindings)
    check_range("RWTexture ${name}" ${binding} ${uav_base} 167)
    math(EXPR reg "${binding} - ${uav_base}")
    string(APPEND header "rwtexture ${reg} ${name}\n")
endforeach()

# spirv-cross joins each texture with the sampler it is used with into one
# uniform named SPIRV_Cross_Combined<texture><sampler>; a texture read
# without a sampler (Load) pairs with SPIRV_Cross_DummySampler.
resources(separate_images image_names image_bindings)
resources(separate_samplers sampler_names sampler_bindings)
string(REGEX MATCHALL "uniform [A-Za-z0-9_]+ SPIRV_Cross_Combined[A-Za-z0-9_]+" combined "${glsl}")
foreach(declaration IN LISTS combined)
    string(REGEX REPLACE ".* (SPIRV_Cross_Combined[A-Za-z0-9_]+)$" "\\1" uniform "${declaration}")
    string(REGEX REPLACE "^SPIRV_Cross_Combined" "" pair "${uniform}")
    set(found FALSE)
    foreach(image image_binding IN ZIP_LISTS image_names image_bindings)
        string(LENGTH "${image}" length)
        string(SUBSTRING "${pair}" 0 ${length} prefix)
        if(NOT prefix STREQUAL image)
            continue()
        endif()
        string(SUBSTRING "${pair}" ${length} -1 rest)
        set(sampler_reg "")
        if(rest STREQUAL "SPIRV_Cross_DummySampler")
            set(sampler_reg -1)
        else()
            foreach(sampler sampler_binding IN ZIP_LISTS sampler_names sampler_bindings)
                if(rest STREQUAL sampler)
                    math(EXPR sampler_reg "${sampler_binding} - ${sampler_base}")
                endif()
            endforeach()
        endif()
        if(NOT sampler_reg STREQUAL "")
            check_range("texture ${image}" ${image_binding} 0 127)
            string(APPEND header "texture ${image_binding} ${sampler_reg} ${uniform}\n")
            set(found TRUE)
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "${INPUT} (${ENTRY}): cannot tell the texture and sampler of "
            "${uniform}")
    endif()
endforeach()

file(WRITE ${OUTPUT} "${header}glsl\n${glsl}")
