// SPDX-License-Identifier: Apache-2.0
#include "frame/completion.h"

#include <sstream>

#include "frame/command_traits.h"

namespace fipsctl {
namespace {

// The frame's own options: the parser's help flag is on every command, the others
// are the tool's; --json and --version only where they are no usage error.
constexpr const char *kHelpWords = "--help -h";
// Belongs to no command's options, so the loop over them never meets it: the script gets arms of
// its own for it, one that skips its value and one that completes it.
constexpr const char *kRoot = "--root";

// The separator goes before each word once there is text, so {"a", "b"} with " " gives "a b" and
// an empty list gives "".
std::string joined(const std::vector<std::string> &words, const char *between) {
  std::string text;
  for (const std::string &word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

// The words land inside double quotes in the script and compgen splits them at blanks, so a word
// holding a space, a quote or a dollar sign would not come through whole.
std::string words_offer(const std::vector<std::string> &words) {
  return "mapfile -t COMPREPLY < <(compgen -W \"" + joined(words, " ") + "\" -- \"$cur\")";
}

// What bash runs to offer the values of `option`.
std::string offer(const Option &option) {
  // The fragments use $root and $cur, locals of _fipsctl that bash also shows to the functions it
  // calls; _fipsctl_unit_paths reads $cur that way.
  switch (option.completes()) {
    case Completes::kValues:
      return words_offer(option.values());
    case Completes::kUnitFile:
      return "_fipsctl_unit_paths \"$root\" -f";
    case Completes::kUnitDirectory:
      return "_fipsctl_unit_paths \"$root\" -d";
    case Completes::kNothing:
      break;
  }
  return "COMPREPLY=()";
}

}  // namespace

// Fills four sets of case arms in one walk over the commands and pastes them into a fixed script:
// options whose value must be skipped, offers for those values, each command's option words, and
// offers for positional arguments.
std::string bash_completion(const std::vector<std::unique_ptr<Command>> &commands) {
  // Gathered before the walk, because the arm for help lists every command, including those
  // declared after it.
  std::vector<std::string> names;
  names.reserve(commands.size());
  for (const std::unique_ptr<Command> &command : commands) names.push_back(command->name());
  std::ostringstream valued, values, words, arguments;
  for (const std::unique_ptr<Command> &command : commands) {
    const std::string &name = command->name();
    const CommandTraits *traits = command_traits(name);
    std::string own =
        std::string(kHelpWords) + " " + kRoot + (traits != nullptr && traits->json ? " --json" : "");
    // Numbers the positionals from 0 in declaration order, to match the script's count of
    // arguments before the cursor. With `copy a` typed and a second argument begun, the script
    // looks for the arm "copy 1".
    std::size_t argument = 0;
    for (const std::unique_ptr<Option> &option : command->options()) {
      if (option->positional()) {
        // help's argument is a command: the frame's own, which knows them all.
        arguments << "      \"" << name << " " << argument++ << "\") "
                  << (name == "help" ? words_offer(names) : offer(*option)) << " ;;\n";
        continue;
      }
      // assess-entropy's own --json is the frame's --json too.
      if ((own + " ").find(" " + option->name() + " ") == std::string::npos) own += " " + option->name();
      // A flag takes no value; listed among the valued options, it would make the script skip the
      // next word and miscount the arguments.
      if (!option->takes_value()) continue;
      // Patterns of a single case arm, joined by "|" and a line continuation; the closing
      // parenthesis comes when the script is put together.
      valued << (valued.tellp() > 0 ? " |\\\n      " : "      ") << "\"" << name << " " << option->name()
             << "\"";
      // Matched against the command and the word before the cursor. The return keeps the script
      // from going on to offer option names.
      values << "    \"" << name << " " << option->name() << "\") " << offer(*option) << "; return 0 ;;\n";
    }
    words << "      " << name << ") words=\"" << own << "\" ;;\n";
  }
  // For `fipsctl --root /u copy a` and a new word, the scan sets root to /u, takes copy as the
  // command and counts one argument. In _fipsctl_unit_paths the root loses a trailing slash and a
  // leading tilde is expanded by hand, as completion sees the word as typed. With ./unit and
  // /data/e, compgen finds ./unit/data/etc; a directory gains a slash, the root is cut off and the
  // typed leading slash put back, giving /data/etc/.
  std::ostringstream out;
  out << "# bash completion for fipsctl, written by `fipsctl completion bash`\n"
      << "# The unit's files (-f) or directories (-d) that complete the word, as the unit names\n"
      << "# them: /data/etc/x and data/etc/x are both ROOT/data/etc/x.\n"
      << "_fipsctl_unit_paths() {\n"
      << "  local root=${1%/} lead= path\n"
      << "  root=${root/#\\~/$HOME}\n"
      << "  [[ $cur == /* ]] && lead=/\n"
      << "  COMPREPLY=()\n"
      << "  while IFS= read -r path; do\n"
      << "    [[ -d $path ]] && path+=/\n"
      << "    COMPREPLY+=(\"$lead${path#\"$root\"/}\")\n"
      << "  done < <(compgen \"$2\" -- \"$root/${cur#/}\")\n"
      << "  # A directory is taken further: no space after it.\n"
      << "  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then compopt -o nospace 2>/dev/null || "
         "true; fi\n"
      << "  return 0\n"
      << "}\n"
      << "_fipsctl() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= root=./unit "
         "argument=0 i word\n"
      << "  # The command, the unit, and how many of the command's arguments come before the word.\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    word=${COMP_WORDS[i]}\n"
      << "    case \"$command $word\" in\n"
      << "      *\" " << kRoot << "\")\n"
      << "        i=$((i + 1))\n"
      << "        if ((i < COMP_CWORD)); then root=${COMP_WORDS[i]}; fi ;;\n"
      << valued.str() << ") i=$((i + 1)) ;;\n"
      << "      *)\n"
      << "        if [[ $word == -* ]]; then :\n"
      << "        elif [[ -z $command ]]; then command=$word\n"
      << "        else argument=$((argument + 1)); fi ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  case \"$command $prev\" in\n"
      << "    *\" " << kRoot << "\")\n"
      << "      compopt -o filenames 2>/dev/null || true\n"
      << "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"); return 0 ;;\n"
      << values.str() << "  esac\n"
      << "  local words\n"
      << "  if [[ -z $command ]]; then\n"
      << "    words=\"" << kHelpWords << " --json " << kRoot << " --version " << joined(names, " ") << "\"\n"
      << "  elif [[ $cur == -* ]]; then\n"
      << "    case $command in\n"
      << words.str() << "      *) return 0 ;;\n"
      << "    esac\n"
      << "  else\n"
      << "    COMPREPLY=()\n"
      << "    case \"$command $argument\" in\n"
      << arguments.str() << "    esac\n"
      << "    return 0\n"
      << "  fi\n"
      << "  mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
      << "  return 0\n"
      << "}\n"
      << "complete -F _fipsctl fipsctl\n";
  return out.str();
}

}  // namespace fipsctl
