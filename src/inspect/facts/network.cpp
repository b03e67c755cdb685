// The network check's facts from its output and the run record.
#include "inspect/facts/network.h"

#include <algorithm>

#include "inspect/common/text.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.emplace_back(without_cr(std::string_view(text).substr(at, nl - at)));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

bool names_network_check(const run_step& step) {
  return step.name.find("network") != std::string::npos || step.name.find("chkqmx") != std::string::npos;
}

// The check's own last words before the tool's line: the last line that is
// not empty and not the last line shown; "nothing" when there is none.
std::string own_output(const network_facts& net) {
  for (auto it = net.lines.rbegin(); it != net.lines.rend(); ++it)
    if (!it->empty() && *it != net.last_line) return *it;
  return "nothing";
}

}  // namespace

network_facts read_network(const std::string* text, const run_facts& run) {
  network_facts net;
  net.run_record_step = nullptr;
  if (text) {
    net.present = true;
    net.lines = lines_of(*text);
    for (const std::string& l : net.lines)
      if (!l.empty()) net.last_line = l;
    net.stopped = net.last_line.rfind("The network check was stopped after", 0) == 0;
    net.missing = net.last_line.rfind("The network check program", 0) == 0 &&
                  net.last_line.find("was not found") != std::string::npos;
  }
  // The last step that names the check; the run record says how the check
  // ended even when its output does not.
  auto step = std::find_if(run.steps.rbegin(), run.steps.rend(), names_network_check);
  if (step != run.steps.rend()) {
    net.run_record_step = step->as_written;
    net.stopped = net.stopped || step->stopped_at_limit;
    net.missing = net.missing || step->program_missing;
    if (net.last_line.empty() && (net.stopped || net.missing))
      net.last_line = net.stopped ? "stopped at its time limit (run record)" : "program not found (run record)";
  }
  net.output = own_output(net);
  for (const run_setting& s : run.settings)
    if (s.name == "network_check_time_limit") net.time_limit = s;
  return net;
}
