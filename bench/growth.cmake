# How the costs grow with the user's data, through the four exports against
# the test message server. growth_bench makes the worlds, serves them and
# measures the limit; growth_host is the host, and links nothing of the
# library: it loads libzelani.so, whose process must hold the one copy of
# the schema.
if(TARGET zl_test_peer AND TARGET zelani)
  add_executable(growth_host ${CMAKE_CURRENT_LIST_DIR}/growth_host.cc)
  target_compile_options(growth_host PRIVATE ${ZL_WARNINGS})
  target_include_directories(growth_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(growth_host PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  target_compile_definitions(growth_host PRIVATE ZL_LIBRARY="$<TARGET_FILE:zelani>")
  add_dependencies(growth_host zelani)

  zl_add_bench(growth_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/growth_bench.cc USES zl_schema
               LIBS zl_test_peer)
  target_compile_definitions(growth_bench PRIVATE ZL_GROWTH_HOST="$<TARGET_FILE:growth_host>")
  add_dependencies(growth_bench growth_host)
endif()
