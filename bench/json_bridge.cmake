# The bridge against protobuf's own JSON utilities on the same messages.
zl_add_bench(json_bridge_bench SOURCES json_bridge_bench.cc USES zl_json_bridge zl_schema
             LIBS protobuf::libprotobuf)
