/*
 * Writes what the command-line program says about its own use: help pages, usage lines and
 * messages for a mistaken command line, all taken from the CLI11 objects that define the commands.
 * For help, the terminal's width is asked for once and handed down to the functions that wrap
 * paragraphs and two-column lists, which measure text in display columns, not bytes.
 * usageMistake() relies on what a parse left in the app, while unknownCommand() needs only the raw
 * arguments and the names of the defined commands.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/ProgressLine.h"
#include "cli/Terminal.h"
#include "platform/Quoted.h"

namespace kavrel::cli {
namespace {

// The widest first column of an argument or option list; a longer term puts its description on
// the next line.
constexpr std::size_t kWidestTerm = 24;
// The least room a description is wrapped into, however narrow the terminal.
constexpr std::size_t kLeastRoom = 20;

using Rows = std::vector<std::pair<std::string, std::string>>;

// The words of `text` in lines of at most `room` columns.
std::vector<std::string> wrapWords(std::string_view text, std::size_t room) {
    // Line breaks in the text count as blanks and runs of them as one. A word wider than `room` is
    // not cut: it gets a line to itself.
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t blank = text.find_first_of(" \n", start);
        const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        // The 1 is the blank that would join the word to the line.
        if (!line.empty() && displayColumns(line) + 1 + displayColumns(word) > room) {
            lines.push_back(std::move(line));
            // A moved-from string may hold anything, so it is emptied before it is used again.
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    // Text without a word gives one empty line, so the result is never empty.
    if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
    return lines;
}

// The paragraphs of a description (separated by blank lines), each wrapped to `width`.
std::string paragraphs(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t start = 0;
    // A third line break in a row begins the next paragraph, where wrapWords() drops it. Text that
    // ends in a blank line leaves `start` at its size: one more round finds an empty paragraph and
    // adds nothing.
    while (start <= text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string paragraph = text.substr(start, end - start);
        if (!paragraph.empty()) {
            // What is there already ends its line, so this one break makes the blank line between
            // paragraphs.
            if (!out.empty()) out += "\n";
            out += wrapText(paragraph, width) + "\n";
        }
        start = end + 2;
    }
    return out;
}

// A list of terms and their descriptions in two columns, the descriptions wrapped beside them.
std::string rows(const Rows& entries, std::size_t width) {
    std::size_t widest = 0;
    for (const auto& [term, text] : entries) widest = std::max(widest, displayColumns(term));
    // Two blanks before the term and at least two after it: a widest term of 30 columns counts as
    // 24 and gives an indent of 28.
    const std::size_t indent = 2 + std::min(widest, kWidestTerm) + 2;
    // Too narrow for two columns: every description goes under its term.
    const bool under = width < indent + kLeastRoom;
    const std::size_t textIndent = under ? 6 : indent;
    // With an indent of 28, a width of 80 leaves 52 columns. A width of 40 is less than 48, so
    // descriptions go under their terms at column 6 with 34 columns. The subtraction is guarded
    // because the sizes are unsigned and would wrap.
    const std::size_t room = std::max(width > textIndent ? width - textIndent : 0, kLeastRoom);
    std::string out;
    for (const auto& [term, text] : entries) {
        const std::size_t used = 2 + displayColumns(term);
        out += "  " + term;
        // At an indent of 28, a term of 24 columns uses 26 and just keeps its two blanks; one of
        // 25 sends its description to the next line.
        if (under || used + 2 > indent) {
            out += '\n';
            out.append(textIndent, ' ');
        } else {
            out.append(indent - used, ' ');
        }
        const std::vector<std::string> lines = wrapWords(text, room);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                out += '\n';
                out.append(textIndent, ' ');
            }
            out += lines[i];
        }
        out += "\n";
    }
    return out;
}

// "-k, --key-length LENGTH" for an option, "SOURCE" for an argument.
std::string termOf(const CLI::Option& option) {
    if (option.get_positional()) return option.get_name(true);
    std::string term;
    for (const std::string& name : option.get_snames()) term += (term.empty() ? "-" : ", -") + name;
    for (const std::string& name : option.get_lnames()) {
        term += (term.empty() ? "--" : ", --") + name;
    }
    // A flag takes no value and so shows no type.
    if (option.get_type_size_max() > 0) {
        const std::string type = option.get_type_name();
        // CLI11 appends the descriptions of checks after a colon: "TEXT:FILE" is shown as "TEXT".
        term += " " + type.substr(0, type.find(':'));
    }
    return term;
}

// The command's name with its parents': "kavrel-cli encrypt".
std::string fullName(const CLI::App& command) {
    std::string name = command.get_name();
    // Goes up from the command to the program, putting each parent's name in front.
    for (const CLI::App* parent = command.get_parent(); parent != nullptr;
         parent = parent->get_parent()) {
        name = parent->get_name() + " " + name;
    }
    return name;
}

// Edit distance with adjacent transpositions counted as one edit ("encrpyt" is one from
// "encrypt").
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of `a` and the first j of `b`; row 0
    // and column 0 stand for the empty beginning.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // For "encrpyt" and "encrypt", at i = j = 6 the swapped "py" and "yp" give d[4][4] + 1
            // = 1, where single changes would cost 2. The tests for i and j above 1 keep the
            // indexes in range.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::string tryHelp(const CLI::App& command) {
    return "Try '" + fullName(command) + " --help' for more information.\n";
}

}  // namespace

// The first line gets no indent: the caller has already written `indent` columns before it. The
// room never falls below kLeastRoom, so on a very narrow terminal lines may be wider than `width`.
std::string wrapText(const std::string& text, std::size_t width, std::size_t indent) {
    const std::size_t room = std::max(width > indent ? width - indent : 0, kLeastRoom);
    std::string out;
    for (const std::string& line : wrapWords(text, room)) {
        if (!out.empty()) {
            out += '\n';
            out.append(indent, ' ');
        }
        out += line;
    }
    return out;
}

std::string usageLine(const CLI::App& command) {
    std::string line = fullName(command) + " [OPTIONS]";
    // With a filter, get_subcommands() goes through the commands defined; without one it gives
    // those that were parsed.
    if (!command.get_subcommands([](const CLI::App*) { return true; }).empty()) {
        return line + " COMMAND [ARGUMENTS]";
    }
    for (const CLI::Option* argument :
         command.get_options([](const CLI::Option* option) { return option->get_positional(); })) {
        line += " " + argument->get_name(true) + (argument->get_expected_max() > 1 ? "..." : "");
    }
    return line;
}

// The name and the mode passed in are ignored, so every mode gives the same page. The indent of 7
// is the width of "Usage: ", which lines up a wrapped usage line.
std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
    const auto width = static_cast<std::size_t>(helpColumns());
    std::string help = "Usage: " + wrapText(usageLine(*app), width, 7) + "\n";
    if (!app->get_description().empty()) help += "\n" + paragraphs(app->get_description(), width);

    Rows arguments, options, commands;
    for (const CLI::Option* option : app->get_options()) {
        (option->get_positional() ? arguments : options)
            .emplace_back(termOf(*option), option->get_description());
    }
    for (const CLI::App* command : app->get_subcommands([](const CLI::App*) { return true; })) {
        commands.emplace_back(command->get_name(), command->get_description());
    }
    if (!arguments.empty()) help += "\nArguments:\n" + rows(arguments, width);
    if (!options.empty()) help += "\nOptions:\n" + rows(options, width);
    if (!commands.empty()) help += "\nCommands:\n" + rows(commands, width);
    // The footer is the program's: the commands take it over, but it speaks of them.
    if (!commands.empty() && !app->get_footer().empty()) {
        help += "\n" + paragraphs(app->get_footer(), width);
    }
    return help;
}

// To be called after the parse that threw `error`, since the parsed command, the counts and the
// leftover words are read from `app`. Each kind of error is put in plainer words where its details
// can be found; otherwise `mistake` stays empty and the library's own message is used. The help
// hint names the parsed command, or the program when there was none.
std::string usageMistake(const CLI::App& app, const CLI::ParseError& error) {
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    const CLI::App& command = parsed.empty() ? app : *parsed.front();
    const std::string said = error.what();
    std::string mistake;
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        if (parsed.empty()) {
            mistake = "no command given; the commands are";
            for (const CLI::App* each : app.get_subcommands([](const CLI::App*) { return true; })) {
                mistake += " " + each->get_name();
            }
        }
        for (const CLI::Option* argument : command.get_options(
                 [](const CLI::Option* option) { return option->get_positional(); })) {
            // Only the first required argument without a value is named.
            if (argument->get_required() && argument->count() == 0) {
                mistake = argument->get_name(true) + " is missing: " + usageLine(command);
                break;
            }
        }
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::vector<std::string> extra = command.remaining();
        // The command may have no leftovers of its own; `true` also collects those of the
        // subcommands.
        if (extra.empty()) extra = app.remaining(true);
        for (const std::string& word : extra) {
            // An unknown option is reported before a surplus argument, even one that stands
            // earlier. A lone "-" counts as an argument.
            if (word.size() > 1 && word.front() == '-') {
                mistake = parsed.empty()
                              ? "unknown option " + kavrel::quoteName(word)
                              : command.get_name() + " has no option " + kavrel::quoteName(word);
                break;
            }
        }
        if (mistake.empty() && !extra.empty()) {
            mistake = "one argument too many, " + kavrel::quoteName(extra.front()) + ": " +
                      usageLine(command);
        }
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // The text before the first colon is taken for the option's name only if it starts with
        // "-" and holds no blank: "--size: ..." becomes "--size needs a value". Any other message
        // is kept whole.
        const std::string option = said.substr(0, said.find(':'));
        if (option.starts_with('-') && option.find(' ') == std::string::npos) {
            mistake = option + " needs a value";
        }
    }
    if (mistake.empty()) mistake = said;
    return "kavrel-cli: " + mistake + "\n" + tryHelp(command);
}

// The first word that does not start with "-" decides: if it names a command, the result is empty,
// otherwise the message suggests the nearest name. It is also empty when there is no such word.
std::string unknownCommand(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.starts_with('-')) continue;
        std::string nearest;
        std::size_t nearestDistance = 0;
        for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (command->get_name() == word) return {};
            const std::size_t distance = editDistance(word, command->get_name());
            // The first command is taken whatever its distance, as nearestDistance means nothing
            // before that. On a tie the earlier command stays.
            if (nearest.empty() || distance < nearestDistance) {
                nearest = command->get_name();
                nearestDistance = distance;
            }
        }
        return "kavrel-cli: unknown command " + kavrel::quoteName(word) + "; did you mean '" +
               nearest + "'?\n" + tryHelp(app);
    }
    return {};
}

}  // namespace kavrel::cli
