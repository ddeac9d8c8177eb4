zl_add_bench(net_base_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_base_bench.cc USES zl_net)
