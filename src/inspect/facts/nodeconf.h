// The product configuration found in a collection archive: the pairs of
// tolumad.cfg and of the preference files read with the product's own
// scanner, and the node settings resolved by the product's own rules.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The pairs of a configuration file, read as the daemon configuration is
// read: {"pairs": [...], "error": null or {"line", "text"}}.
nlohmann::json inspect_pairs(const std::string& text);

// The node settings (port, administration server, no-daemon flag) as the
// product resolves them from tolumad.cfg, admin.cfg and portnum.cfg of the
// daemon directory; a file that is not in the archive is absent. Each
// setting carries the file that decided it. The environment of the
// collection run is not in the archive: the no-daemon flag is resolved
// without it.
nlohmann::json inspect_node(const std::optional<std::string>& tolumad_cfg,
                            const std::optional<std::string>& admin_cfg,
                            const std::optional<std::string>& portnum_cfg);
