// Result codes of the download engine. 0 is success; every function that
// passes a callee's code on turns the internal general failure into -1.
// Completions receive -1 for a time-out and -2 for a cancel. Pipes also
// fail with 400, 2249 and the numbers of HTTP statuses they do not handle.
#ifndef ZELANI_DOWNLOAD_DOWNLOAD_ERRORS_H_
#define ZELANI_DOWNLOAD_DOWNLOAD_ERRORS_H_

enum DownloadError : int {
  DL_ERR_FAILED = -1,
  DL_ERR_INTERNAL = 0x0FFFFFFF,

  DL_ERR_NO_MEMORY = 1025,

  // Download pipe.
  DL_ERR_PIPE_INTERNAL = 9217,  // an internal state error
  DL_ERR_NOT_A_PIPE = 9219,
  DL_ERR_NO_TARGET_URL = 9223,
  DL_ERR_PIPE_CLOSING = 9225,
  DL_ERR_PIPE_STATE = 9226,       // wrong state for the call or completion; a failed pipe
  DL_ERR_PIPE_TIMING = 9227,      // connect or close at the wrong time
  DL_ERR_EMPTY_RUN = 9228,        // an empty run, or one at or past the end of the file
  DL_ERR_HEAD_INCOMPLETE = 9229,  // not a failure: more of the head is to be read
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
  DL_ERR_WRONG_CONTENT = 9247,  // not the expected size, or an HTML page
  DL_ERR_PATH_TOO_LONG = 9249,
  DL_ERR_RANGE_MISFIT = 9250,
  DL_ERR_BAD_CHUNK = 9251,
  DL_ERR_SERVER_UNAVAILABLE = 9262,
  DL_ERR_FORBIDDEN = 9263,
  DL_ERR_PREPARED_VARIANT = 400,  // a prepared request cannot try another path form
  DL_ERR_PEER_CLOSED = 2249,      // the server closed the connection

  // The owner's answer to a reported size: ask again after 1000 ms.
  DL_OWNER_RECHECK = 6160,

  // Settings file.
  DL_ERR_SETTINGS_PATH = 14337,   // an empty path
  DL_ERR_SETTINGS_EMPTY = 14342,  // nothing to save
};

// The code to hand to a caller: the internal general failure becomes -1.
inline int dl_public_code(int code) { return code == DL_ERR_INTERNAL ? DL_ERR_FAILED : code; }

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_ERRORS_H_
