// The operating-system description written to sysversion.txt.
#pragma once

#include <windows.h>

#include <cstddef>

// Composes the description of a version record into text (size bytes, emptied
// first): family, product line, edition and build line, each piece ending in a
// blank (the NT 4 build line ends with a line feed, a newer one with ")").
// extended: the record came from the 156-byte call, so wSuiteMask and
// wProductType are valid and give the edition. Otherwise, on the NT family,
// product_type is the registry's ProductType text giving the edition, or
// null when it could not be read. Returns 1; 0 only when the text would not
// fit size bytes (text then empty). An unrecognised platform or version gives
// 1 with the pieces recognised so far.
int compose_os_version(const OSVERSIONINFOEXA& version, bool extended, const char* product_type,
                       char* text, std::size_t size);

// Describes the running system into text (size bytes; 1024 is ample) from
// GetVersionExA, with the 148-byte record and the registry's product type on
// systems that refuse the extended record. 0 when neither call succeeds (text
// empty), else compose_os_version's result.
int get_os_version(char* text, std::size_t size);
