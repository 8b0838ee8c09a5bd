#pragma once

#include <cstddef>

/// Looks up the raytracer's installation folder: the environment variable POVRAY_HOME when it is set and
/// not empty, else the folder above the `bin` folder of PATH that holds an executable `povray` (for
/// /usr/bin/povray: /usr). On success the buffer of `bufferSize` bytes holds the folder, zero-terminated
/// and without a trailing separator, and true is returned. When nothing is found, or the folder does not
/// fit the buffer with its terminator, the buffer holds "" and false is returned.
/// `byteCount`, when given, receives the bytes the folder needs with its terminator whenever a folder is
/// found (also one that does not fit); it is left unchanged when none is found.
bool lookupPovrayHome(char *buffer, std::size_t bufferSize, std::size_t *byteCount = nullptr);
