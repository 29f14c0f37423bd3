# Project-wide warnings. CI builds with KESTRIN_WERROR=ON.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow)
if(KESTRIN_WERROR)
  add_compile_options(-Werror)
endif()
# C code from third-party headers is kept out of -Wpedantic by SYSTEM includes
# (pkg-config imported targets mark their include directories as SYSTEM).
