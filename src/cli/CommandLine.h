#pragma once

// What kavrel-cli says about its command table (the CLI11 application that main() builds): the
// help, laid out for the terminal it is read on, and usage mistakes, named plainly.

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace kavrel::cli {

// The kinds of argument a shell completes, given as the type name of an option or a positional
// argument in the command table.
inline constexpr const char* kFileKind = "FILE";
inline constexpr const char* kFolderKind = "FOLDER";
inline constexpr const char* kShellKind = "SHELL";

// The help of kavrel-cli and of each command: the usage line first, then what it does, its
// arguments, options and commands, each description wrapped to the terminal's width (80 columns
// when standard output is no terminal). A description's paragraphs are separated by blank
// lines; its line breaks within a paragraph are not kept.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
};

// The usage line of a command: "kavrel-cli encrypt [OPTIONS] SOURCE OUTPUT".
std::string usageLine(const CLI::App& command);

// What a parse error says to the user, as kavrel-cli says every usage mistake: "kavrel-cli: ",
// the mistake named plainly (the missing argument, the option that the command does not have, the
// value an option lacks), then where to read the usage.
std::string usageMistake(const CLI::App& app, const CLI::ParseError& error);

// The first argument that is no option names the command: one that names none is refused with
// the command nearest to it. Returns that message, or nothing.
std::string unknownCommand(const CLI::App& app, int argc, char** argv);

// `text` broken into lines of at most `width` columns at blanks, every line but the first
// indented by `indent` blanks; a word longer than a line stays whole.
std::string wrapText(const std::string& text, std::size_t width, std::size_t indent = 0);

}  // namespace kavrel::cli
