// The host-name part of the final archive's file name.
#pragma once

#include <cstddef>

// The longest host part of the archive's name, in characters (UTF-16
// units): a host name label's limit. With it the archive's name, and the
// temporary name it is written under, always fit the system's path limit
// relative to the installation directory.
constexpr std::size_t ARCHIVE_HOST_UNITS_MAX = 63;

// Turns a host name, in place, into the part of the archive's file name that
// names the host: cut at its first ".", every character that a Windows
// file name cannot hold (path separators, ':', '*', '?', '"', '<', '>', '|'
// and control characters) replaced by '_', and cut to at most
// ARCHIVE_HOST_UNITS_MAX characters, never inside a character. The name is
// outside input (the hosts file, the network's reverse lookup): it must
// never choose a directory, nor make the archive's name too long to write.
void archive_host_part(char* host);
