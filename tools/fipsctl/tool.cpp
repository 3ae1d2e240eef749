#include "tools/fipsctl/tool.h"

#include <iostream>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace fipsctl {

Tool::Tool() : app_("fipsctl: operate the FIPS-CC mode of a simulated unit", "fipsctl") {
  app_.add_option("--root", root_, "Directory of the simulated unit")->capture_default_str();
  app_.require_subcommand(1);
}

CLI::App *Tool::command(const std::string &name, const std::string &description, std::function<int()> action,
                        bool needs_unit) {
  CLI::App *sub = app_.add_subcommand(name, description);
  sub->callback([this, action = std::move(action), needs_unit] {
    action_ = action;
    needs_unit_ = needs_unit;
  });
  return sub;
}

int Tool::run(int argc, char **argv) {
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::cout << app_.help();
    return kSuccess;
  } catch (const CLI::CallForAllHelp &) {
    std::cout << app_.help("", CLI::AppFormatMode::All);
    return kSuccess;
  } catch (const CLI::ParseError &e) {
    // A subcommand's --help surfaces here as CallForHelp thrown from the subcommand.
    // A word that names no command is left over, and CLI11 only reports the missing command.
    std::vector<std::string> left = app_.remaining();
    if (app_.get_subcommands().empty() && !left.empty())
      std::cerr << "fipsctl: unknown " << (left.front().starts_with('-') ? "option: " : "command: ")
                << left.front() << " (see fipsctl --help)\n";
    else
      std::cerr << "fipsctl: " << e.what() << " (see fipsctl --help)\n";
    return kUsage;
  }
  if (needs_unit_ && sim_set_unit(root_.c_str()) != 0) return fail(sim_last_error());
  return action_();
}

int fail(const std::string &line) {
  std::cerr << "fipsctl: " << line << "\n";
  return kFailure;
}

std::string on_unit(const std::string &path) {
  std::string relative = path;
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  // A ".." step could climb out of the unit into the host's files: such a
  // path names nothing, and every command on it fails.
  for (std::size_t from = 0; from <= relative.size();) {
    std::size_t slash = relative.find('/', from);
    if (slash == std::string::npos) slash = relative.size();
    if (relative.compare(from, slash - from, "..") == 0) return {};
    from = slash + 1;
  }
  return sim::unit_path(relative);
}

}  // namespace fipsctl
