#pragma once

#include <string>

// Files that are replaced whole: the new bytes go to a new file in the target's folder, which takes the
// old file's owner, group, mode and extended attributes and is renamed over it only when every byte was
// written, flushed and closed; the folder is then synced, so that a save reported as done survives a
// power cut. A crash, a full disk or a failed write therefore never leaves a half-written file: the
// target holds either its old bytes or all of the new ones. A save killed in the middle can leave its new
// file beside the target under a temporary name (always where the file system makes no file without a
// name, else only in the instant between linking and renaming it); the next save in that folder removes
// such files once their process has ended. Three files are written in place instead, as a plain write
// would: a file with several hard links, whose other names must see the new bytes, a writable file in a
// folder that takes no new file (or no rename), and a file whose owner or group a new file cannot be
// given. There room for the new bytes is made sure before the first old byte is overwritten, also on a
// file system that writes every block anew, and the save is refused where it cannot be, so a full disk
// still leaves the old bytes; only a failure in the middle of the write itself can leave a mixed file,
// and it is reported. Only regular files are saved to, and only a target that is not there is made new:
// one that cannot be looked at (a link in a loop, an I/O error) is left as it is.

/// Replaces the file at path with the bytes, keeping its owner, group, mode, extended attributes and,
/// for a link, the link; a new file is created. False when it is read-only, not a regular file, cannot
/// be looked at, or cannot be written whole.
bool replaceFileContents(const std::string &path, const std::string &bytes);

/// Makes a write past the file-size limit (RLIMIT_FSIZE) fail with EFBIG, which a save reports, instead
/// of ending the process with SIGXFSZ; called at the program's start, before anything is written.
void letWritesFailAtTheFileSizeLimit();
