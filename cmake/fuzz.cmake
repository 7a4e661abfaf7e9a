# Settings of the fuzz build (LUMORA_FUZZ=ON). Every library is instrumented for coverage and
# both sanitizers; a sanitizer report aborts, so the fuzzer counts it as a finding.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "LUMORA_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
endif()

set(LUMORA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
add_compile_options(${LUMORA_SANITIZE_FLAGS} -fsanitize=fuzzer-no-link)
add_link_options(${LUMORA_SANITIZE_FLAGS})

# libstdc++ 12 hides <expected> from clang 14 (it asks for a newer concepts level than clang
# reports); this directory supplies one, found before the library's own.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  include_directories(BEFORE SYSTEM "${PROJECT_SOURCE_DIR}/cmake/clang-compat")
endif()
