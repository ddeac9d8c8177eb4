# Round trips through the message-server session against the test message
# server, beside a minimal blocking client (the floor). The server comes
# with the tests.
if(TARGET zl_test_peer)
  zl_add_bench(session_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_bench.cc USES zl_net zl_schema
               LIBS zl_test_peer)
endif()
