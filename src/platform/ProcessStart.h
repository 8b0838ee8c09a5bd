#pragma once

#include <string>
#include <vector>

/// Whether a program started now can open a window: an X display is named (DISPLAY).
bool displayReachable();

/// The command that starts the raytracer on a scene file: mode 0 renders the scene beside it, with the
/// preview display when one is reachable (and says on the console when not), mode 1 opens it in the
/// desktop's editor, any other mode hands the raytracer the scene alone. `pfad` is the raytracer's
/// installation folder without a trailing separator (null counts as empty). The result is empty when
/// the scene path cannot be handed to the raytracer unchanged.
std::vector<std::string> povrayCommand(const char *pfad, int mode, const std::string &scenePath);

/// The command as the one console line a user reads: the arguments separated by blanks, each argument
/// that a shell would not take as it stands enclosed in single quotes.
std::string commandLine(const std::vector<std::string> &argv);

/// Starts the program `argv[0]` with the argument vector `argv`, never through a shell, in a session of
/// its own and without waiting for it; no zombie is left behind. A program name without a '/' is looked
/// up in the folders of PATH. Returns whether the program was executed.
bool startDetached(const std::vector<std::string> &argv);

/// The absolute folders of PATH in their order. Empty and relative entries are left out, so that what a
/// lookup finds never depends on the current directory.
std::vector<std::string> pathFolders();

/// Whether `path` names a regular file that this process may execute.
bool isExecutableFile(const std::string &path);

/// The path of the first executable file `name` in the folders of PATH, or "" when there is none.
std::string findOnPath(const std::string &name);
