zl_add_bench(dispatch_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatch_bench.cc USES zl_core
             LIBS PkgConfig::JSONCPP)
