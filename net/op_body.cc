#include "net/op_body.h"

#include "net/file_ops.h"
#include "net/net_errors.h"
#include "net/socket_ops.h"

namespace {

const OpBody kOpBodyTable[kOpBodyCount + 1] = {
    nullptr,   io_connect_any, io_accept,    io_recv,      io_send,       io_recvfrom,
    io_sendto, io_connect,     io_file_open, io_file_read, io_file_write, io_file_close,
};

}  // namespace

int io_run_operation(OpTarget* target, int* flag) {
  int index = op_code_index(target->code);
  if (index == 0) {
    *flag = 1;
    return 0;
  }
  if (index > kOpBodyCount || kOpBodyTable[index] == nullptr) {
    *flag = 1;
    return ERR_BAD_OPERATION;
  }
  return kOpBodyTable[index](target, flag);
}
