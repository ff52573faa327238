# Fails unless the plug-in library's dynamic symbol table defines exactly the
# two entry points the host looks up.
#   cmake -DNM=<nm> -DLIBRARY=<korvane.so> -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
    # "<address> <type> <name>"; the name is the last field.
    string(REGEX REPLACE ".* ([^ ]+)$" "\\1" name "${line}")
    list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected EffectMain PluginDataEntryFunction2)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exported symbols: '${names}', expected '${expected}'")
endif()
message(STATUS "exported symbols: ${names}")
