// SPDX-License-Identifier: Apache-2.0
#include "frame/completion.h"

#include <set>
#include <sstream>

namespace fipsctl {
namespace {

// The option names of one level of the table, and those among them that take a value.
void option_words(const CLI::App &app, std::set<std::string> &words, std::set<std::string> &valued) {
  // Adds to the sets without clearing them, so a caller can start from words it already has.
  // Positional arguments are skipped, having no option name to complete. A flag expects no items
  // and goes into words alone: --hex is such a flag, while --out also goes into valued.
  for (const CLI::Option *option : app.get_options()) {
    if (!option->nonpositional()) continue;
    for (const std::string &name : option->get_lnames()) {
      words.insert("--" + name);
      if (option->get_items_expected_max() > 0) valued.insert("--" + name);
    }
    for (const std::string &name : option->get_snames()) {
      words.insert("-" + name);
      if (option->get_items_expected_max() > 0) valued.insert("-" + name);
    }
  }
}

// The set makes the output sorted and free of duplicates, so the same command table gives the same
// script. An empty set gives an empty string.
std::string joined(const std::set<std::string> &words, const char *between) {
  std::string text;
  for (const std::string &word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

}  // namespace

std::string bash_completion(const CLI::App &app) {
  const std::string &tool = app.get_name();
  std::set<std::string> global, valued, commands;
  option_words(app, global, valued);
  // The empty filter asks for all registered subcommands; the call without an argument would
  // return those parsed on the command line. Commands with an empty group are hidden from the help
  // and are left out here too. The names must be complete before the second loop, because the
  // entry for help lists them all.
  for (const CLI::App *sub : app.get_subcommands({})) {
    if (!sub->get_group().empty()) commands.insert(sub->get_name());
  }
  std::ostringstream out;
  out << "# bash completion for " << tool << ", written by `" << tool << " completion bash`\n"
      << "_" << tool << "() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case ${COMP_WORDS[i]} in\n";
  // Values of the options that take one are skipped on the way to the command.
  std::set<std::string> every_valued = valued;
  // The case arms are buffered because the script needs the full list of value-taking options
  // before them, and that list is complete only after this loop.
  std::ostringstream cases;
  for (const CLI::App *sub : app.get_subcommands({})) {
    if (sub->get_group().empty()) continue;
    // Starting from the global words offers the tool's own options after a command as well.
    std::set<std::string> words = global, sub_valued;
    option_words(*sub, words, sub_valued);
    every_valued.insert(sub_valued.begin(), sub_valued.end());
    if (sub->get_name() == "help") words.insert(commands.begin(), commands.end());
    cases << "    " << sub->get_name() << ") words=\"" << joined(words, " ") << "\" ;;\n";
  }
  // In the script, a value-taking option advances i past its value, so in `--out raw.bin` the file
  // name is not mistaken for the command. This arm must precede `-*`, as bash takes the first
  // match. The names are pooled over the listed commands because the command is not yet known at
  // that point. Right after such an option the script offers no words, and `-o default` falls back
  // to file names.
  out << "      " << joined(every_valued, "|") << ") ((i++)) ;;\n"
      << "      -*) ;;\n"
      << "      *) command=${COMP_WORDS[i]}; break ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  case $prev in\n"
      << "    " << joined(every_valued, "|") << ") COMPREPLY=(); return ;;\n"
      << "  esac\n"
      << "  local words\n"
      << "  case $command in\n"
      << "    \"\") words=\"" << joined(global, " ") << " " << joined(commands, " ") << "\" ;;\n"
      << cases.str() << "    *) return ;;\n"
      << "  esac\n"
      << "  # A command's own words are its options (and, for help, the commands); other\n"
      << "  # arguments are files, left to bash.\n"
      << "  if [[ -z $command || $command == help || $cur == -* ]]; then\n"
      << "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
      << "  fi\n"
      << "}\n"
      << "complete -o default -F _" << tool << " " << tool << "\n";
  return out.str();
}

}  // namespace fipsctl
