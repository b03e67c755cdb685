// The three text reports of a collection archive read back: the Windows
// release named from sysversion.txt, the volumes of diskinfo.txt and the
// processes of process.txt.
#pragma once

#include <string>
#include <vector>

#include "inspect/facts/model.h"

// The system from the text of sysversion.txt: the text as written, the
// build number, the release it means and whether it is flagged. present
// stays false: whether the report was there is the caller's to say.
system_facts read_system(const std::string& text);

// The volumes of diskinfo.txt, the installation's volume first (the one
// whose root or mount point is the longest start of install_dir), each with
// its sizes in GiB, the share used and whether it is nearly full.
std::vector<volume_facts> read_disks(const std::string& text, const std::string& install_dir);

// The processes of process.txt, sorted by name, each with its parent's name.
process_facts read_processes(const std::string& text);
