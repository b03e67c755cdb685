// The volume list: one plist record per entry of the machine's top-level
// view, each with the properties "NOM" (name) and "ISDIR" ("d" or "v").
#pragma once

#include "base/plist.h"

// Fills list with, from the head: "raw_device:", the logical drives in reverse
// order of the system's list (lower-case letter and ':'), and "..". Without
// the setting USE_DISK_DRIVE, drives before C: are left out.
// 1 on success; -1 when the drive strings need more than 512 bytes; -2 when
// memory is exhausted. After -1 or -2 the records completed so far stay.
int liste_volume(plist* list);

// The call that fills the drive-strings buffer (GetLogicalDriveStringsA by
// default); tests point it at a function of their own.
using drive_strings_fn = unsigned long (*)(unsigned long size, char* buffer);
extern drive_strings_fn volume_drive_strings;
