# A pushed chat through the client's notice road, beside its JSON alone.
zl_add_bench(notice_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/notice_bench.cc USES zl_core)
