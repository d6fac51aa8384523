# The hardening a distribution builds its programs with, on the native
# builds of GCC and Clang: position-independent executables, stack
# protection, read-only relocations bound at start-up, and the checked
# variants of the C library's functions. _FORTIFY_SOURCE needs an optimized
# build, and is left to the sanitizers' and the fuzzer's own checks there.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR WIN32 OR APPLE OR EMSCRIPTEN)
  return()
endif()
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# The static library is thus position-independent code, which another
# project may link into a shared library; without interposition its
# functions still inline into one another as in an executable.
add_compile_options(-fno-semantic-interposition)
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
if(NOT D88_SANITIZE AND NOT D88_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
