// The product configuration found in a collection archive: the pairs of
// tolumad.cfg and of the preference files read with the product's own
// scanner, and the node settings resolved by the product's own rules.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/facts/model.h"

// The daemon directory's files as the archive holds them; a file that is not
// in the archive is absent.
struct daemon_texts {
  std::optional<std::string> tolumad_cfg, admin_cfg, portnum_cfg;
};

// The configuration section from the daemon directory's files and the
// preference files (member "<inner>:<name>", text), as the summary shows it:
// tolumad.cfg's pairs (present or not), admin.cfg and portnum.cfg without
// their trailing white space, each preference file's pairs in the order
// given, and the node settings with the file that decided each. The
// environment of the collection run is not in the archive: the no-daemon
// flag is resolved without it.
config_facts read_configuration(const daemon_texts& daemon,
                                const std::vector<std::pair<std::string, std::string>>& preference_files);
