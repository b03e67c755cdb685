// The host-name part of the final archive's file name.
#pragma once

// Turns a host name, in place, into the part of the archive's file name that
// names the host: cut at its first ".", and every character that a Windows
// file name cannot hold (path separators, ':', '*', '?', '"', '<', '>', '|'
// and control characters) replaced by '_'. The name is outside input (the
// hosts file, the network's reverse lookup): it must never choose a
// directory.
void archive_host_part(char* host);
