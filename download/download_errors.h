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

  // The same codes under the names the pipe's lifecycle and the manager use.
  DL_ERR_INTERNAL = 0x0FFFFFFF,
  DL_ERR_PIPE_INTERNAL = 9217,
  DL_ERR_NOT_A_PIPE = 9219,
  DL_ERR_NO_TARGET_URL = 9223,
  DL_ERR_PIPE_CLOSING = 9225,
  DL_ERR_PIPE_STATE = 9226,
  DL_ERR_PIPE_TIMING = 9227,
  DL_ERR_EMPTY_RUN = 9228,
  DL_ERR_HEAD_INCOMPLETE = 9229,
  DL_ERR_BAD_STATUS_LINE = 9230,
  DL_ERR_STATUS_ZERO = 9231,
  DL_ERR_BAD_HEADER_LINE = 9232,
  DL_ERR_BAD_REDIRECT = 9237,
  DL_ERR_NO_BUFFER = 9238,
  DL_ERR_BODY_OVERRUN = 9239,
  DL_ERR_NOTHING_REQUESTED = 9241,
  DL_ERR_RECHECK_STATE = 9242,
  DL_ERR_NOT_MODIFIED = 9243,
  DL_ERR_NOT_FOUND = 9244,
  DL_ERR_PROXY_AUTH = 9245,
  DL_ERR_RANGE_REFUSED = 9246,
  DL_ERR_WRONG_CONTENT = 9247,
  DL_ERR_PATH_TOO_LONG = 9249,
  DL_ERR_RANGE_MISFIT = 9250,
  DL_ERR_BAD_CHUNK = 9251,
  DL_ERR_SERVER_UNAVAILABLE = 9262,
  DL_ERR_FORBIDDEN = 9263,

  // Settings file.
  DL_ERR_SETTINGS_PATH = 14337,    // an empty path
  DL_ERR_SETTINGS_EMPTY = 14342,   // nothing to save

  // The owner asks for the size to be confirmed again later.
  DL_OWNER_RECHECK = 6160,
};

// The code to hand to a caller: the internal general failure becomes -1.
inline int dl_public_code(int code) { return code == DL_ERR_INTERNAL ? DL_ERR_FAILED : code; }

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_ERRORS_H_
