# Shared build helpers.

set(ZL_WARNINGS -Wall -Wextra -Werror)

# zl_object_library(<name> SOURCES <files...> [LIBS <libs...>])
# An object library of the project's own code: warnings are errors, the
# repository root is the include root, and the library joins the set that
# libzelani.so and the tests link.
function(zl_object_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZL_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZL_OBJECT_LIBS ${name})
endfunction()
