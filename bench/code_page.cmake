zl_add_bench(code_page_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/code_page_bench.cc USES zl_download)
