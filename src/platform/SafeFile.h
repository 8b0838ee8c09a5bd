#pragma once

#include <string>

// Files that are replaced whole: the new bytes go to a temporary file beside the target, which is
// renamed over it only when every byte was written, flushed and closed. A crash, a full disk or a
// failed write therefore never leaves a half-written file: the target holds either its old bytes or
// all of the new ones.

/// Replaces the file at path with the bytes, keeping its permissions and, for a link, the link; a new
/// file is created. False, with the file untouched, when it is read-only or cannot be written whole.
bool replaceFileContents(const std::string &path, const std::string &bytes);
