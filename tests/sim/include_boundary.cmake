# The simulated host sees the effect only through the host interface
# declarations: every quoted include of sim/ must name sim/ itself or
# src/platform/ae, besides the latch of src/platform/thread, which knows
# nothing of the effect. Run with -DSIM_DIR=<sim folder>.
file(GLOB sources "${SIM_DIR}/*.h" "${SIM_DIR}/*.cpp")
set(bad "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" path "${line}")
        if(NOT path MATCHES "^(sim|platform/ae)/|^platform/thread/latch\\.h$")
            list(APPEND bad "${source}: ${path}")
        endif()
    endforeach()
endforeach()
if(bad)
    list(JOIN bad "\n  " text)
    message(FATAL_ERROR "sim/ includes effect code beyond the host interface:\n  ${text}")
endif()
list(LENGTH sources count)
if(count EQUAL 0)
    message(FATAL_ERROR "no sources found in ${SIM_DIR}")
endif()
