/*
 * Turns the CLI11 command table into a completion script in two stages. The first copies what the
 * scripts need from the CLI::App into plain specs, one for the program and one for each
 * subcommand; the second hands those specs to one generator per shell, which builds table
 * fragments as text and sets them between fixed pieces of script. The kind of a value or argument,
 * such as FILE, links the stages: the generators compare it with the known kinds to choose what is
 * offered. Nothing is kept between calls, and the result is returned as one string.
 */
#include "cli/Completion.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "cli/CommandLine.h"

namespace kavrel::cli {
namespace {

// An option as the completion scripts see it.
struct OptionSpec {
    // Short names come before long ones, dashes included. The zsh generator takes the first when
    // there is just one, so the list must not be empty.
    std::vector<std::string> names;  // "-k", "--key-length"
    std::string value;               // the kind of its value; empty for a flag
    std::string summary;
    // Read by the zsh generator, which then excludes all other options and arguments.
    bool endsTheLine = false;  // --help, --version: nothing follows
};

// An argument: its name and its kind (FILE, FOLDER, SHELL, or another type that is not completed).
struct ArgumentSpec {
    std::string name;
    std::string kind;
};

// A command, or the program itself before its command (empty name).
struct CommandSpec {
    std::string name;
    std::string summary;
    std::vector<OptionSpec> options;
    std::vector<ArgumentSpec> arguments;
    // Speaks of the last entry of arguments: further words on the line take that entry's kind.
    bool lastRepeats = false;
};

// The first clause of a description, with nothing a shell's completion syntax would take for its
// own: "Number of characters of the key text drawn".
std::string summaryOf(const std::string& description) {
    std::string summary = description.substr(0, description.find('\n'));
    // Each cut works on what the one before left, so the text ends at the earliest of the four
    // marks whatever their order. "Pack files (one level). More" becomes "Pack files (one level)"
    // and then "Pack files". A mark that is absent gives npos, which keeps the whole text.
    for (const char* end : {". ", "; ", ": ", " ("}) {
        summary = summary.substr(0, summary.find(end));
    }
    while (!summary.empty() && (summary.back() == '.' || summary.back() == ' ')) summary.pop_back();
    // Brackets and colons delimit the fields of a zsh specification, so one left in a summary
    // would end its field early. Single quotes may stay, since the quoting functions below deal
    // with them.
    std::replace_if(
        summary.begin(), summary.end(),
        [](char c) { return c == '[' || c == ']' || c == ':' || c == '\\' || c == '`'; }, ' ');
    return summary;
}

// CLI11 appends the descriptions of an option's validators to its type name after a colon; the
// part before the first colon is the kind, so "FILE:x" gives "FILE". A name without a colon is
// returned whole.
std::string kindOf(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    return type.substr(0, type.find(':'));
}

// Sorts the options of one command into positional arguments, kept in the order CLI11 lists them
// because position decides their kind, and dashed options. For the program itself the name stays
// empty.
CommandSpec specOf(const CLI::App& command, bool program) {
    CommandSpec spec;
    spec.name = program ? std::string() : command.get_name();
    spec.summary = summaryOf(command.get_description());
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional()) {
            spec.arguments.push_back({option->get_name(true), kindOf(*option)});
            // Overwritten at each positional, so the value that remains is that of the last one.
            spec.lastRepeats = option->get_expected_max() > 1;
            continue;
        }
        OptionSpec entry;
        entry.summary = summaryOf(option->get_description());
        // CLI11 keeps the names without their dashes; they are put back here because the scripts
        // compare whole words of the command line.
        for (const std::string& name : option->get_snames()) entry.names.push_back("-" + name);
        for (const std::string& name : option->get_lnames()) entry.names.push_back("--" + name);
        // A flag has a type size of 0 and keeps an empty value, which is how the generators tell
        // it from an option that takes one.
        if (option->get_type_size_max() > 0) entry.value = kindOf(*option);
        // Compared by address. A command without a help or version option has a null pointer
        // there, which matches no option.
        entry.endsTheLine = option == command.get_help_ptr() || option == command.get_version_ptr();
        spec.options.push_back(std::move(entry));
    }
    return spec;
}

std::vector<CommandSpec> commandsOf(const CLI::App& app) {
    std::vector<CommandSpec> commands;
    // With a filter, CLI11 returns the declared subcommands; without one it would return those
    // parsed from the current command line. Only direct subcommands are taken, not nested ones.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        commands.push_back(specOf(*command, false));
    }
    return commands;
}

// Puts the separator before each word once some text exists, so there is none at either end. An
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& words, const std::string& between = " ") {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

std::string shellNames() {
    std::vector<std::string> names(std::begin(kCompletionShells), std::end(kCompletionShells));
    return joined(names);
}

// A text in single quotes for bash and zsh.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes in these shells, so a quote closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A text in single quotes for fish.
std::string fishQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Unlike bash, fish reads a backslash inside single quotes as an escape before a quote or
        // another backslash, so both get one: it's becomes 'it\'s'.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// bash: a function of its own that reads COMP_WORDS and answers through compgen.
std::string bashScript(const CommandSpec& program, const std::vector<CommandSpec>& commands) {
    std::string table;
    // Adds one arm of the case statement in _kavrel_cli_command. Lists are written as
    // space-separated words that the script splits again, so names and kinds must hold no spaces.
    auto describe = [&table](const std::string& pattern, const CommandSpec& spec) {
        std::vector<std::string> options, values, arguments;
        for (const OptionSpec& option : spec.options) {
            for (const std::string& name : option.names) {
                options.push_back(name);
                // Each spelling gets its own pair, for example "-k=TEXT --key-length=TEXT",
                // because the script looks up the word exactly as typed.
                if (!option.value.empty()) values.push_back(name + "=" + option.value);
            }
        }
        for (const ArgumentSpec& argument : spec.arguments) arguments.push_back(argument.kind);
        table += "    " + pattern + ")\n";
        table += "        options=" + shellQuoted(joined(options)) + "\n";
        table += "        values=" + shellQuoted(joined(values)) + "\n";
        table += "        arguments=" + shellQuoted(joined(arguments)) + "\n";
        // The script tests this with -n, so "no" has to be an empty string and not 0.
        table += "        repeats=" + std::string(spec.lastRepeats ? "1" : "''") + "\n";
        table += "        ;;\n";
    };
    // The quoted empty pattern matches while no command has been typed, which makes the program's
    // own options available there.
    describe("''", program);
    std::vector<std::string> names;
    for (const CommandSpec& command : commands) {
        describe(command.name, command);
        names.push_back(command.name);
    }
    // The loop in _kavrel_cli replays the words before the cursor. An option with a value sets
    // pending to its kind, and the next word clears it without being counted; with
    // "--key-length=6" the "=" is passed over and "6" clears it. If pending is still set at the
    // end, the cursor is on that value. Otherwise count picks the argument: with kinds FILE and
    // FOLDER, a count of 1 gives FOLDER, and a count of 2 gives FOLDER again only if the last
    // repeats.
    return R"(# bash completion for kavrel-cli, written by "kavrel-cli completion bash".

# Sets, for the command $1 (empty: before the command), its options, those that take a value
# with the kind of the value (OPTION=KIND), the kind of each argument, and whether the last one
# repeats.
_kavrel_cli_command() {
    case $1 in
)" + table +
           R"(    *)
        options='' values='' arguments='' repeats=''
        ;;
    esac
}

_kavrel_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} word pair kind='' command='' pending='' ended='' count=0 i
    local options values arguments repeats
    [[ $cur == = ]] && cur=''
    # The command is the first word that is no option; an option's value is no argument.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $pending ]]; then
            # "--option=value" comes split at "=".
            [[ $word == = ]] || pending=''
            continue
        fi
        if [[ -z $ended && $word == -?* ]]; then
            if [[ $word == -- ]]; then
                ended=1
                continue
            fi
            _kavrel_cli_command "$command"
            for pair in $values; do
                [[ ${pair%%=*} == "$word" ]] && pending=${pair#*=}
            done
            continue
        fi
        if [[ -z $command ]]; then
            command=$word
        else
            count=$((count + 1))
        fi
    done
    _kavrel_cli_command "$command"
    COMPREPLY=()
    if [[ -n $pending ]]; then
        kind=$pending
    elif [[ -z $ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return 0
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W )" +
           shellQuoted(joined(names)) + R"( -- "$cur")
        return 0
    else
        local -a kinds
        read -r -a kinds <<<"$arguments"
        if ((count < ${#kinds[@]})); then
            kind=${kinds[count]}
        elif [[ -n $repeats ]] && ((${#kinds[@]} > 0)); then
            kind=${kinds[${#kinds[@]} - 1]}
        fi
    fi
    case $kind in
    )" + std::string(kFileKind) +
           R"()
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
    )" + std::string(kFolderKind) +
           R"()
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        ;;
    )" + std::string(kShellKind) +
           R"()
        mapfile -t COMPREPLY < <(compgen -W )" +
           shellQuoted(shellNames()) + R"( -- "$cur")
        ;;
    esac
    return 0
}

complete -F _kavrel_cli kavrel-cli
)";
}

// zsh: what a kind of value or argument completes with, as _arguments takes it.
std::string zshAction(const std::string& kind) {
    // The kind must match exactly; any other falls through to the last return.
    if (kind == kFileKind) return "_files";
    if (kind == kFolderKind) return "_files -/";
    if (kind == kShellKind) return "(" + shellNames() + ")";
    return " ";  // a value of its own: nothing to offer
}

// zsh: the _arguments lines of a command's options and arguments.
std::string zshArguments(const CommandSpec& spec, const std::string& indent) {
    std::string lines;
    for (const OptionSpec& option : spec.options) {
        // The list in parentheses names what zsh stops offering once this option is on the line:
        // everything for an option that ends the line, otherwise its own spellings, so that it is
        // not offered twice.
        const std::string exclusion =
            option.endsTheLine ? "(- *)" : "(" + joined(option.names) + ")";
        std::vector<std::string> names;
        for (const std::string& name : option.names) {
            if (option.value.empty()) {
                names.push_back(name);
            } else {
                // The suffix tells zsh where the value may stand: "+" allows it in the same word
                // or the next, "=" after an equals sign or in the next word.
                names.push_back(name + (name.starts_with("--") ? "=" : "+"));
            }
        }
        std::string entry = shellQuoted(exclusion);
        // The braces stay outside the quotes so that zsh expands them into one specification per
        // spelling, as in '(-k --key-length)'{-k+,--key-length=}'[...]'. A single name in braces
        // would not expand, so it is quoted instead.
        entry += names.size() > 1 ? "{" + joined(names, ",") + "}" : shellQuoted(names.front());
        std::string rest = "[" + option.summary + "]";
        if (!option.value.empty()) rest += ":" + option.value + ":" + zshAction(option.value);
        // Each line ends in a continuation, so the caller must follow the result with a further
        // line of the same command.
        lines += indent + entry + shellQuoted(rest) + " \\\n";
    }
    for (std::size_t i = 0; i < spec.arguments.size(); ++i) {
        const bool repeats = spec.lastRepeats && i + 1 == spec.arguments.size();
        // Positions count from 1, and a repeating last argument takes "*" for all that remain. Two
        // arguments of which the last repeats become "1" and "*".
        const std::string position = repeats ? "*" : std::to_string(i + 1);
        lines += indent +
                 shellQuoted(position + ":" + spec.arguments[i].name + ":" +
                             zshAction(spec.arguments[i].kind)) +
                 " \\\n";
    }
    return lines;
}

std::string zshScript(const CommandSpec& program, const std::vector<CommandSpec>& commands) {
    std::string described, cases;
    for (const CommandSpec& command : commands) {
        // _describe splits each entry at the colon into a name and its description.
        described += "            " + shellQuoted(command.name + ":" + command.summary) + "\n";
        // The closing "&& ret=0" completes the continued _arguments command and records that
        // something was offered.
        cases += "        (" + command.name + ")\n            _arguments -s -S \\\n" +
                 zshArguments(command, "                ") +
                 "                && ret=0\n            ;;\n";
    }
    // The program's options come first, then the command word, then the rest. The double colon in
    // '*::argument' narrows words to that rest, so $words[1] is the command in the inner case. At
    // the end, a script autoloaded by zsh has to call the function for the completion in progress,
    // whereas a sourced one registers it with compdef.
    return R"(#compdef kavrel-cli
# zsh completion for kavrel-cli, written by "kavrel-cli completion zsh".

_kavrel-cli() {
    local curcontext=$curcontext state state_descr line ret=1
    typeset -A opt_args
    _arguments -C -s -S \
)" + zshArguments(program, "        ") +
           R"(        '1:command:->command' \
        '*::argument:->argument' \
        && ret=0
    case $state in
    (command)
        local -a commands
        commands=(
)" + described +
           R"(        )
        _describe -t commands 'kavrel-cli command' commands && ret=0
        ;;
    (argument)
        curcontext=${curcontext%:*:*}:kavrel-cli-$words[1]:
        case $words[1] in
)" + cases +
           R"(        esac
        ;;
    esac
    return ret
}

if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
    _kavrel-cli "$@"
else
    compdef _kavrel-cli kavrel-cli
fi
)";
}

// fish: `complete` lines, with a function that finds the command and the kind of argument at the
// cursor.
std::string fishScript(const CommandSpec& program, const std::vector<CommandSpec>& commands) {
    std::string valueKinds, argumentKinds, lines;
    // Writes one complete line per option, active only while the condition holds, so that one
    // command's options are not offered for another.
    auto optionLines = [&lines](const std::string& condition, const CommandSpec& spec) {
        for (const OptionSpec& option : spec.options) {
            std::string line = "complete -c kavrel-cli -n " + fishQuoted(condition);
            for (const std::string& name : option.names) {
                // fish wants the names without dashes: "-k" becomes "-s k" and "--key-length"
                // becomes "-l key-length".
                line += name.starts_with("--") ? " -l " + name.substr(2) : " -s " + name.substr(1);
            }
            if (option.value == kFileKind) {
                // -F brings file names back for this value, since the script turns them off for
                // the whole program with "complete -f".
                line += " -r -F";
            } else if (option.value == kFolderKind) {
                // -x requires a value and offers no files. The single quotes keep the substitution
                // from running until completion is asked for.
                line += " -x -a '(__fish_complete_directories (commandline -ct))'";
            } else if (option.value == kShellKind) {
                line += " -x -a " + fishQuoted(shellNames());
            } else if (!option.value.empty()) {
                line += " -x";
            }
            lines += line + " -d " + fishQuoted(option.summary) + "\n";
        }
    };
    // The "-" is what __kavrel_cli_at reports as the command before one has been typed.
    optionLines("__kavrel_cli_command_is -", program);
    for (const CommandSpec& command : commands) {
        lines += "complete -c kavrel-cli -n '__kavrel_cli_command_is -' -a " +
                 fishQuoted(command.name) + " -d " + fishQuoted(command.summary) + "\n";
    }
    for (const CommandSpec& command : commands) {
        optionLines("__kavrel_cli_command_is " + command.name, command);
        std::vector<std::string> kinds;
        for (const ArgumentSpec& argument : command.arguments) kinds.push_back(argument.kind);
        // An argument list or repeat mark with nothing after "set" leaves the variable empty,
        // which the script reads as no arguments or no repetition.
        argumentKinds += "        case " + fishQuoted(command.name) + "\n            set kinds " +
                         joined(kinds) + "\n            set repeats " +
                         (command.lastRepeats ? "1" : "") + "\n";
        for (const OptionSpec& option : command.options) {
            if (option.value.empty()) continue;
            for (const std::string& name : option.names) {
                // The key is the command and the option joined by a space, the same text that
                // __kavrel_cli_value_kind switches on.
                valueKinds += "        case " + fishQuoted(command.name + " " + name) +
                              "\n            echo " + option.value + "\n";
            }
        }
    }
    // __kavrel_cli_at walks the words before the cursor. An option found in the value table makes
    // the next word its value; one written as "--key-length=6" is a single word that matches no
    // entry, so nothing is skipped after it. It prints "-" where it has no answer, so both lines
    // are there for the two condition functions to index.
    return R"(# fish completion for kavrel-cli, written by "kavrel-cli completion fish".

# The kind of value that option $argv[2] of command $argv[1] takes; nothing for a flag.
function __kavrel_cli_value_kind
    switch "$argv[1] $argv[2]"
)" + valueKinds +
           R"(    end
end

# Two lines: the command of the line being typed and the kind of argument at the cursor ("-" for
# none). The command is the first word that is no option; an option's value is no argument.
function __kavrel_cli_at
    set -l words (commandline -opc)
    set -e words[1]
    set -l command -
    set -l count 0
    set -l pending
    set -l ended
    for word in $words
        if test -n "$pending"
            set pending
            continue
        end
        if test -z "$ended"; and string match -qr -- '^-.' $word
            if test "$word" = --
                set ended 1
                continue
            end
            set pending (__kavrel_cli_value_kind $command $word)
            continue
        end
        if test "$command" = -
            set command $word
        else
            set count (math $count + 1)
        end
    end
    set -l kinds
    set -l repeats
    switch $command
)" + argumentKinds +
           R"(    end
    echo $command
    if test -n "$pending"
        echo -
    else if test $count -lt (count $kinds)
        echo $kinds[(math $count + 1)]
    else if test -n "$repeats"; and test (count $kinds) -gt 0
        echo $kinds[-1]
    else
        echo -
    end
end

function __kavrel_cli_command_is
    set -l at (__kavrel_cli_at)
    test "$at[1]" = "$argv[1]"
end

function __kavrel_cli_argument_is
    set -l at (__kavrel_cli_at)
    test "$at[2]" = "$argv[1]"
end

complete -c kavrel-cli -f
)" + lines +
           "complete -c kavrel-cli -n '__kavrel_cli_argument_is " + kFileKind + "' -F\n" +
           "complete -c kavrel-cli -n '__kavrel_cli_argument_is " + kFolderKind +
           "' -x -a '(__fish_complete_directories (commandline -ct))'\n" +
           "complete -c kavrel-cli -n '__kavrel_cli_argument_is " + kShellKind + "' -x -a " +
           fishQuoted(shellNames()) + "\n";
}

}  // namespace

// The shell's name must match exactly, in lower case; any other, the empty one included, throws
// std::invalid_argument.
std::string completionScript(const CLI::App& app, std::string_view shell) {
    const CommandSpec program = specOf(app, true);
    const std::vector<CommandSpec> commands = commandsOf(app);
    if (shell == "bash") return bashScript(program, commands);
    if (shell == "zsh") return zshScript(program, commands);
    if (shell == "fish") return fishScript(program, commands);
    throw std::invalid_argument("no completion for the shell '" + std::string(shell) + "'");
}

}  // namespace kavrel::cli
