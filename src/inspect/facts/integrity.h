// The findings of the archive's own integrity: whether it and its inner
// archives read to their end, whether every report is there, whether a
// member is stored twice, whether the run record could be read. Every other
// finding comes from the rules.
#pragma once

#include <vector>

#include "inspect/facts/model.h"

std::vector<finding> integrity_findings(const archive_model& model);
