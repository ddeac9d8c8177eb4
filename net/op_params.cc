#include "net/op_params.h"

#include <string.h>

#include <atomic>

#include "net/element_pool.h"
#include "net/file_ops.h"
#include "net/name_lookup.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"

namespace {

enum PoolIndex {
  kPoolOps,
  kPoolLookup,
  kPoolAccept,
  kPoolStream,
  kPoolDgram,
  kPoolConnect,
  kPoolFileOpen,
  kPoolFileIo,
  kPoolCount
};

struct PoolSpec {
  uint32_t size;
  uint32_t count;
};

const PoolSpec kPools[kPoolCount] = {
    {sizeof(NetOperation), 512}, {sizeof(LookupBlock), 256},  {sizeof(AcceptBlock), 2},
    {sizeof(StreamBlock), 64},   {sizeof(DatagramBlock), 64}, {sizeof(SocketAddress), 64},
    {sizeof(FileOpenBlock), 16}, {sizeof(FileIoBlock), 16},
};

ElementPool* g_pools[kPoolCount];
std::atomic<int> g_ops_in_use{0};

int pool_take(int pool, void** out) { return sd_pool_alloc(g_pools[pool], out); }

// A copy of a NUL-terminated text of `size` bytes with its terminator.
int copy_text(const char* text, uint32_t size, char** out) {
  *out = nullptr;
  if (text == nullptr) return 0;
  if (size == 0) size = static_cast<uint32_t>(strlen(text)) + 1;
  void* mem = nullptr;
  int rc = sd_malloc(size, &mem);
  if (rc != 0) return rc;
  memcpy(mem, text, size - 1);
  static_cast<char*>(mem)[size - 1] = '\0';
  *out = static_cast<char*>(mem);
  return 0;
}

int copy_plain(int pool, size_t size, const void* src, void** out) {
  int rc = pool_take(pool, out);
  if (rc != 0) return rc;
  memcpy(*out, src, size);
  return 0;
}

int op_param_copy_lookup(const void* src, void** out) {
  const LookupBlock* from = static_cast<const LookupBlock*>(src);
  int rc = copy_plain(kPoolLookup, sizeof(LookupBlock), src, out);
  if (rc != 0) return rc;
  LookupBlock* to = static_cast<LookupBlock*>(*out);
  rc = copy_text(from->host, from->host_length, &to->host);
  if (rc != 0) {
    sd_pool_free(g_pools[kPoolLookup], *out);
    *out = nullptr;
  }
  return rc;
}

int op_param_free_lookup(void* block) {
  sd_free(static_cast<LookupBlock*>(block)->host);
  return sd_pool_free(g_pools[kPoolLookup], block);
}

int op_param_copy_accept(const void*, void** out) {
  int rc = pool_take(kPoolAccept, out);
  if (rc == 0) memset(*out, 0, sizeof(AcceptBlock));
  return rc;
}

int op_param_free_accept(void* block) { return sd_pool_free(g_pools[kPoolAccept], block); }

int op_param_copy_stream(const void* src, void** out) {
  return copy_plain(kPoolStream, sizeof(StreamBlock), src, out);
}

int op_param_free_stream(void* block) { return sd_pool_free(g_pools[kPoolStream], block); }

int op_param_copy_dgram(const void* src, void** out) {
  return copy_plain(kPoolDgram, sizeof(DatagramBlock), src, out);
}

int op_param_free_dgram(void* block) { return sd_pool_free(g_pools[kPoolDgram], block); }

int op_param_copy_connect(const void* src, void** out) {
  return copy_plain(kPoolConnect, sizeof(SocketAddress), src, out);
}

int op_param_free_connect(void* block) { return sd_pool_free(g_pools[kPoolConnect], block); }

int op_param_copy_file_open(const void* src, void** out) {
  const FileOpenBlock* from = static_cast<const FileOpenBlock*>(src);
  int rc = copy_plain(kPoolFileOpen, sizeof(FileOpenBlock), src, out);
  if (rc != 0) return rc;
  FileOpenBlock* to = static_cast<FileOpenBlock*>(*out);
  rc = copy_text(from->path, 0, &to->path);
  if (rc != 0) {
    sd_pool_free(g_pools[kPoolFileOpen], *out);
    *out = nullptr;
  }
  return rc;
}

int op_param_free_file_open(void* block) {
  sd_free(static_cast<FileOpenBlock*>(block)->path);
  return sd_pool_free(g_pools[kPoolFileOpen], block);
}

int op_param_copy_file_io(const void* src, void** out) {
  return copy_plain(kPoolFileIo, sizeof(FileIoBlock), src, out);
}

int op_param_free_file_io(void* block) { return sd_pool_free(g_pools[kPoolFileIo], block); }

// A close carries nothing.
int op_param_copy_none(const void*, void** out) {
  *out = nullptr;
  return 0;
}

int op_param_free_none(void*) { return 0; }

struct OpParamEntry {
  int (*copy)(const void* src, void** out);
  int (*release)(void* block);
};

const OpParamEntry kOpParamTable[kOpParamCount + 1] = {
    {nullptr, nullptr},
    {op_param_copy_lookup, op_param_free_lookup},
    {op_param_copy_accept, op_param_free_accept},
    {op_param_copy_stream, op_param_free_stream},
    {op_param_copy_stream, op_param_free_stream},
    {op_param_copy_dgram, op_param_free_dgram},
    {op_param_copy_dgram, op_param_free_dgram},
    {op_param_copy_connect, op_param_free_connect},
    {op_param_copy_file_open, op_param_free_file_open},
    {op_param_copy_file_io, op_param_free_file_io},
    {op_param_copy_file_io, op_param_free_file_io},
    {op_param_copy_none, op_param_free_none},
};

}  // namespace

int op_param_copy(uint16_t code, const void* src, void** out) {
  *out = nullptr;
  int index = op_code_index(code);
  if (index > kOpParamCount) return ERR_BAD_OPERATION;
  if (index == 0 || src == nullptr) return 0;
  return kOpParamTable[index].copy(src, out);
}

int op_param_free(uint16_t code, void* block) {
  int index = op_code_index(code);
  if (index > kOpParamCount) return ERR_BAD_OPERATION;
  if (index == 0 || block == nullptr) return 0;
  return kOpParamTable[index].release(block);
}

int net_pools_init() {
  if (g_pools[kPoolOps] == nullptr) g_ops_in_use.store(0, std::memory_order_relaxed);
  for (int i = 0; i < kPoolCount; ++i) {
    if (g_pools[i] != nullptr) continue;
    int rc = sd_create_pool(kPools[i].size, kPools[i].count, &g_pools[i]);
    if (rc != 0) {
      net_pools_uninit();
      return rc;
    }
  }
  return 0;
}

int net_pools_uninit() {
  for (ElementPool*& pool : g_pools) {
    if (pool != nullptr) sd_destroy_pool(pool);
    pool = nullptr;
  }
  return 0;
}

int op_alloc(NetOperation** out) {
  void* mem = nullptr;
  int rc = pool_take(kPoolOps, &mem);
  *out = static_cast<NetOperation*>(mem);
  if (rc == 0) g_ops_in_use.fetch_add(1, std::memory_order_relaxed);
  return rc;
}

int op_dealloc(NetOperation* op) {
  g_ops_in_use.fetch_sub(1, std::memory_order_relaxed);
  return sd_pool_free(g_pools[kPoolOps], op);
}

int op_records_in_use() { return g_ops_in_use.load(std::memory_order_relaxed); }
