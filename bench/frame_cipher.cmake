find_package(OpenSSL REQUIRED)

zl_add_bench(frame_cipher_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_cipher_bench.cc
             USES zl_net LIBS OpenSSL::Crypto)
