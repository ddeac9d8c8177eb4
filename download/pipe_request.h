// The requests of a pipe: the path form and byte range of the next
// request, built and sent on the pipe's connection.
#ifndef ZELANI_DOWNLOAD_PIPE_REQUEST_H_
#define ZELANI_DOWNLOAD_PIPE_REQUEST_H_

#include <stdint.h>

struct DownloadPipe;

// Prepares and sends the next request; 0 once the send is under way, else
// the code the caller fails the pipe with.
int pipe_send_request(DownloadPipe* pipe);
// The byte range of the first request run: *end is one past its last
// byte, or all ones for an open-ended request. 9228 for an empty run or
// one at or past the end of a known file; list and owner codes.
int pipe_prepare_request_range(DownloadPipe* pipe, uint64_t* start, uint64_t* end);

#endif  // ZELANI_DOWNLOAD_PIPE_REQUEST_H_
