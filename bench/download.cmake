find_package(GTest REQUIRED)
# The engine against nginx on loopback, through the tests' file owner and
# server fixtures.
zl_add_bench(download_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_bench.cc
          ${PROJECT_SOURCE_DIR}/tests/download/file_owner.cc
          ${PROJECT_SOURCE_DIR}/tests/download/test_servers.cc
  USES zl_download
  LIBS GTest::gtest)
target_include_directories(download_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/download)
target_compile_definitions(download_bench PRIVATE
  ZL_HTTP_PEER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/download/http_peer.py")
