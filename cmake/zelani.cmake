# Shared build helpers.

set(ZL_WARNINGS -Wall -Wextra -Werror)

# zl_object_library(<name> SOURCES <files...> [USES <object libraries...>]
#                   [CALLS <object libraries...>] [LIBS <libs...>])
# An object library of the project's own code: warnings are errors, the
# repository root is the include root, and the library joins the set that
# libzelani.so links. USES names the project's object libraries whose code
# this one calls (their include paths and libraries come with them); a
# program links the closure of what it uses and nothing above it, so a call
# that points up a layer fails to link. CALLS names a library that is
# called but whose headers need nothing of their own: the network layer's
# calls into the download engine, which in turn runs on the network layer
# (CMake takes no cycle between object libraries, the closure does).
function(zl_object_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES;CALLS;LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZL_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_USES} ${ARG_LIBS})
  set_property(TARGET ${name} PROPERTY ZL_USES ${ARG_USES} ${ARG_CALLS})
  set_property(GLOBAL APPEND PROPERTY ZL_OBJECT_LIBS ${name})
endfunction()

# zl_uses_closure(<out var> <object libraries...>)
# The given object libraries and every one they use, directly or not.
# Uses may form a cycle (the network layer starts the download engine,
# which runs on the network layer): each library is taken once.
function(zl_uses_closure out)
  set(done)
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo lib)
    if(lib IN_LIST done)
      continue()
    endif()
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "zl_uses_closure: no object library ${lib}")
    endif()
    list(APPEND done ${lib})
    get_property(uses TARGET ${lib} PROPERTY ZL_USES)
    list(APPEND todo ${uses})
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()
