// Result codes of the download engine. 0 is success; the internal general
// failure of the layer below is returned as -1. Completions receive -1 for
// a time-out and -2 for a cancel.
#ifndef ZELANI_DOWNLOAD_DOWNLOAD_ERRORS_H_
#define ZELANI_DOWNLOAD_DOWNLOAD_ERRORS_H_

enum DownloadError : int {
  DL_ERR_FAILED = -1,
  DL_ERR_NO_MEMORY = 1025,

  // Pipe codes.
  PIPE_ERR_INTERNAL = 9217,        // a head past its limits, a step in the wrong state
  PIPE_ERR_NOT_PIPE = 9219,
  PIPE_ERR_NO_TARGET = 9223,
  PIPE_ERR_CLOSING = 9225,
  PIPE_ERR_STATE = 9226,
  PIPE_ERR_BAD_TIME = 9227,
  PIPE_ERR_EMPTY_RUN = 9228,
  PIPE_HEAD_INCOMPLETE = 9229,     // not a failure: read more
  PIPE_ERR_STATUS_LINE = 9230,
  PIPE_ERR_STATUS_ZERO = 9231,
  PIPE_ERR_HEADER_LINE = 9232,
  PIPE_ERR_REDIRECT = 9237,
  PIPE_ERR_NO_BUFFER = 9238,
  PIPE_ERR_BODY_OVERRUN = 9239,
  PIPE_ERR_NOTHING_ASKED = 9241,
  PIPE_ERR_RECHECK = 9242,
  PIPE_ERR_NOT_MODIFIED = 9243,
  PIPE_ERR_NOT_FOUND = 9244,
  PIPE_ERR_PROXY_AUTH = 9245,
  PIPE_ERR_RANGE_REFUSED = 9246,
  PIPE_ERR_WRONG_FILE = 9247,      // unexpected size, or an HTML page in place of the file
  PIPE_ERR_PATH_TOO_LONG = 9249,
  PIPE_ERR_RANGE_MISFIT = 9250,
  PIPE_ERR_CHUNK_LINE = 9251,
  PIPE_ERR_UNAVAILABLE = 9262,
  PIPE_ERR_FORBIDDEN = 9263,

  PIPE_ERR_PREPARED_VARIANT = 400,  // a prepared request cannot try another path
  PIPE_ERR_PEER_CLOSED = 2249,
};

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_ERRORS_H_
