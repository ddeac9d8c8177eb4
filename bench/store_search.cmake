zl_add_bench(store_search_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_search_bench.cc
             USES zl_store
             LIBS PkgConfig::JSONCPP)
