#include "download/download_pipe.h"

#include "download/download_errors.h"

// No pipe can take work yet: every run is refused as for a failed pipe.
int pipe_request_range(DownloadPipe* pipe, const BlockSpan*) {
  if (pipe == nullptr || pipe->kind != kPipeKind) return DL_ERR_NOT_A_PIPE;
  return DL_ERR_PIPE_STATE;
}
