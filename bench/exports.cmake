# Round trips through the four exports against a zl-test-server process,
# beside session_bench run as a child. The program links nothing of the
# library: it loads libzelani.so, whose process must hold the one copy of
# the schema.
# session_bench is defined by session.cmake, with the same condition.
if(TARGET zl_test_peer AND TARGET zl-test-server)
  add_executable(exports_bench ${CMAKE_CURRENT_LIST_DIR}/exports_bench.cc)
  target_compile_options(exports_bench PRIVATE ${ZL_WARNINGS})
  target_include_directories(exports_bench PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(exports_bench PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  target_compile_definitions(exports_bench PRIVATE
    ZL_LIBRARY="$<TARGET_FILE:zelani>"
    ZL_TEST_SERVER="$<TARGET_FILE:zl-test-server>"
    ZL_WORLD="${PROJECT_SOURCE_DIR}/tests/peer/worlds/demo.json"
    ZL_SESSION_BENCH="$<TARGET_FILE:session_bench>")
  add_dependencies(exports_bench zelani zl-test-server session_bench)
  set_property(GLOBAL APPEND PROPERTY ZL_BENCHES exports_bench)
endif()
