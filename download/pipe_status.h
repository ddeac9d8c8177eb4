// Applying a response's status: accepting the data of a 200 or 206 after
// checking the sizes the server gives, following redirects, retrying a
// path the server does not find in another form, mapping the other
// statuses to the pipe's codes; and the size check with the owner.
#ifndef ZELANI_DOWNLOAD_PIPE_STATUS_H_
#define ZELANI_DOWNLOAD_PIPE_STATUS_H_

#include <stdint.h>

#include "net/net_operation.h"

struct DownloadPipe;

// 0 to read the body (or after a redirect or a next variant, with the
// pipe's flags set for its next step), else the code the pipe fails with.
int http_handle_status(DownloadPipe* pipe);
// A size the server reports, checked against the expected one and, when
// they differ, with the owner. 0, 9247, or the timer's or list's code.
int pipe_check_file_size(DownloadPipe* pipe, uint64_t size);
// Takes the size as the file's: the file ranges become its blocks, the
// request ranges are cut there, and the expected body is lowered to it.
int pipe_accept_file_size(DownloadPipe* pipe, uint64_t size);

// Status 400, 404, and a page in place of a file: try the next form of
// the own URL's path when one is left, else 9244.
int pipe_not_found(DownloadPipe* pipe);
// The head and the body state go; head parsed = 0.
void pipe_reset_response(DownloadPipe* pipe);

#endif  // ZELANI_DOWNLOAD_PIPE_STATUS_H_
