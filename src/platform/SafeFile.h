#pragma once

#include <string>

// Files that are replaced whole: the new bytes go to a temporary file beside the target, which is
// renamed over it only when every byte was written, flushed and closed. A crash, a full disk or a
// failed write therefore never leaves a half-written file: the target holds either its old bytes or
// all of the new ones. Two files are written in place instead, as a plain write would: a file with
// several hard links, whose other names must see the new bytes, and a writable file in a folder that
// takes no temporary file (or no rename). There room for the new bytes is reserved before the first
// old byte is overwritten, so a full disk still leaves the old bytes; only a failure in the middle of
// the write itself can leave a mixed file, and it is reported.

/// Replaces the file at path with the bytes, keeping its permissions and, for a link, the link; a new
/// file is created. False when it is read-only or cannot be written whole.
bool replaceFileContents(const std::string &path, const std::string &bytes);
