# Warnings and floating-point pinning shared by every target of the project.
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wextra-semi
    -Wimplicit-fallthrough -Wundef -Wcast-align
    $<$<BOOL:${KORVANE_WERROR}>:-Werror>)

# Hashes, noise and keys are bit-exact: no contraction into fused multiply-adds,
# no fast-math, on every target and every optimisation level.
add_library(korvane_fp INTERFACE)
target_compile_options(korvane_fp INTERFACE -ffp-contract=off -fno-fast-math)
# GCC 12's straight-line vectoriser drops a double -> float -> double
# rounding (a float result kept in a double), at -O2 and -O3 alike, so the
# picture would depend on the optimisation level.
target_compile_options(korvane_fp INTERFACE $<$<CXX_COMPILER_ID:GNU>:-fno-tree-slp-vectorize>)
