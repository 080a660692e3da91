// Writes velnor-parse's shell completions (bash, zsh, fish) and its manual
// page from the tool's own option table, so that none of them can list an
// option the tool does not have or miss one it has. Run by the build:
//
//   velnor-parse-shell-files bash|zsh|fish|man OUTPUT
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>

#include "fields.hpp"
#include "options.hpp"

namespace {

using velnor::tool::OptionSpec;
using Completion = OptionSpec::Completion;

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Text inside single quotes of a shell word.
std::string singleQuoted(std::string_view text) {
  std::string out(1, '\'');
  for (char c : text) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string memberKeys() {
  std::string out;
  for (auto const& m : velnor::tool::members()) {
    if (!out.empty()) out += ' ';
    out += m.key;
  }
  return out;
}

std::string bash() {
  std::string words;
  for (auto const& o : velnor::tool::optionTable()) {
    words += std::string(o.name) + " ";
    if (!o.shortName.empty()) words += std::string(o.shortName) + " ";
  }
  words.pop_back();
  std::string out =
      "# bash completion for velnor-parse; generated from its option table.\n"
      "_velnor_parse() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  COMPREPLY=()\n"
      "  case $prev in\n";
  for (auto const& o : velnor::tool::optionTable()) {
    if (o.value.empty()) continue;
    out += "    " + std::string(o.name) + ")\n";
    if (o.completion == Completion::File) {
      out += "      compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    } else if (o.completion == Completion::Directory) {
      out += "      compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
    } else if (!o.choices.empty()) {
      out += "      COMPREPLY=($(compgen -W " + singleQuoted(o.choices) +
             " -- \"$cur\")); return ;;\n";
    } else if (o.name == "--fields") {
      // The last member of the comma-separated list.
      out +=
          "      local done=${cur%\"${cur##*,}\"}\n"
          "      compopt -o nospace\n"
          "      COMPREPLY=($(compgen -P \"$done\" -W " +
          singleQuoted(memberKeys()) + " -- \"${cur##*,}\")); return ;;\n";
    } else {
      out += "      return ;;\n";
    }
  }
  out +=
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W " +
      singleQuoted(words) +
      " -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -o default -F _velnor_parse velnor-parse\n";
  return out;
}

// A description inside _arguments' brackets.
std::string zshHelp(std::string_view help) {
  std::string h = replaceAll(std::string(help), "[", "\\[");
  h = replaceAll(h, "]", "\\]");
  return h;
}

// The pieces joined (appending, which GCC 12's -Wrestrict does not
// misread as "literal" + string does).
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto p : pieces) out.append(p);
  return out;
}

std::string zsh() {
  std::string out =
      "#compdef velnor-parse\n"
      "# zsh completion for velnor-parse; generated from its option table.\n"
      "_arguments -s -S \\\n";
  std::string const keys = memberKeys();
  for (auto const& o : velnor::tool::optionTable()) {
    std::string const help = join({"[", zshHelp(o.help), "]"});
    std::string argument;
    if (!o.value.empty()) {
      std::string action = " ";
      if (o.completion == Completion::File) {
        action = "_files";
      } else if (o.completion == Completion::Directory) {
        action = "_directories";
      } else if (!o.choices.empty()) {
        action = join({"(", o.choices, ")"});
      } else if (o.name == "--fields") {
        action = join({"_sequence compadd - ", keys});
      }
      argument = join({":", o.value, ":", action});
    }
    std::string line;
    if (o.shortName.empty()) {
      line = singleQuoted(join({o.name, o.value.empty() ? "" : "=", help, argument}));
    } else {
      line = join({singleQuoted(join({"(", o.shortName, " ", o.name, ")"})), "{", o.shortName, ",",
                   o.name, "}", singleQuoted(join({help, argument}))});
    }
    out.append("  ").append(line).append(" \\\n");
  }
  out += "  '*:release name:'\n";
  return out;
}

std::string fish() {
  std::string out = "# fish completion for velnor-parse; generated from its option table.\n";
  for (auto const& o : velnor::tool::optionTable()) {
    out += "complete -c velnor-parse";
    if (!o.shortName.empty()) out += " -s " + std::string(o.shortName.substr(1));
    out += " -l " + std::string(o.name.substr(2));
    if (!o.value.empty()) {
      if (o.completion == Completion::File) {
        out += " -r -F";
      } else if (o.completion == Completion::Directory) {
        out += " -x -a '(__fish_complete_directories)'";
      } else if (!o.choices.empty()) {
        out += " -x -a " + singleQuoted(o.choices);
      } else if (o.name == "--fields") {
        out += " -x -a " + singleQuoted(memberKeys());
      } else {
        out += " -x";
      }
    }
    out += " -d " + singleQuoted(o.help) + "\n";
  }
  return out;
}

// Text for roff: backslashes and dashes escaped, no line starting with a
// control character.
std::string roff(std::string_view text) {
  std::string out = replaceAll(std::string(text), "\\", "\\e");
  out = replaceAll(out, "-", "\\-");
  out = replaceAll(out, "\n.", "\n\\&.");
  out = replaceAll(out, "\n'", "\n\\&'");
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string man() {
  std::string out =
      ".\\\" Generated from velnor-parse's option table; do not edit.\n"
      ".TH VELNOR\\-PARSE 1 \"\" \"velnor " VELNOR_VERSION
      "\" \"User Commands\"\n"
      ".SH NAME\n"
      "velnor\\-parse \\- parse media release names into typed records\n"
      ".SH SYNOPSIS\n"
      ".B velnor\\-parse\n"
      "[\\fIoptions\\fR] [\\fINAME\\fR...]\n"
      ".SH DESCRIPTION\n" +
      roff(velnor::tool::kDescription) + "\n.PP\n" +
      roff(replaceAll(velnor::tool::kFooter, "\n", " ")) + "\n.SH OPTIONS\n";
  for (auto const& o : velnor::tool::optionTable()) {
    out += ".TP\n";
    std::string head;
    if (!o.shortName.empty()) head += "\\fB" + roff(o.shortName) + "\\fR, ";
    head += "\\fB" + roff(o.name) + "\\fR";
    if (!o.value.empty()) head += " \\fI" + roff(o.value) + "\\fR";
    out += head + "\n" + roff(o.help);
    if (!o.choices.empty()) out += " (" + roff(o.choices) + ")";
    out += "\n";
  }
  out +=
      ".SH EXIT STATUS\n"
      ".TP\n0\nevery name was read and its record written\n"
      ".TP\n1\nthe models could not be loaded, the input could not be read (or shrank while it "
      "was read), the output could not be written, a parse failed, memory ran out or a thread "
      "could not start\n"
      ".TP\n2\na usage error: one line saying what is wrong, then the usage line\n"
      ".SH ENVIRONMENT\n"
      ".TP\nVELNOR_MODEL_DIR\nthe model directory when \\fB\\-\\-model\\fR is not given\n"
      ".TP\nNO_COLOR\nwhen set and not empty, \\fB\\-\\-color=auto\\fR means no colours\n"
      ".TP\nCOLUMNS\nthe width a table or the explained view keeps to when the output is not "
      "a terminal\n"
      ".SH SEE ALSO\n"
      "\\fBvelnor\\-parse \\-\\-list\\-fields\\fR lists every member of the records; the "
      "project's docs/cli.md and docs/record.md describe them in full.\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velnor-parse-shell-files bash|zsh|fish|man OUTPUT\n";
    return 2;
  }
  std::string_view const kind = argv[1];
  std::string const text = kind == "bash"   ? bash()
                           : kind == "zsh"  ? zsh()
                           : kind == "fish" ? fish()
                           : kind == "man"  ? man()
                                            : std::string();
  if (text.empty()) {
    std::cerr << "velnor-parse-shell-files: unknown kind " << kind << "\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "velnor-parse-shell-files: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
