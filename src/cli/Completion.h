#pragma once

// Shell completion for kavrel-cli, written from its command table: every command, its options,
// and what each argument and option value is (a file, a folder, a shell's name), so that the
// scripts can never fall behind the commands.

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

namespace kavrel::cli {

// The shells that completion scripts are written for.
inline constexpr std::string_view kCompletionShells[] = {"bash", "zsh", "fish"};

// The completion script for `shell` (one of kCompletionShells), for the program whose command
// table is `app`. Each is self-contained: bash's needs no bash-completion package, zsh's is a
// completion function (`#compdef`) that also works when sourced, fish's a file of `complete`
// lines.
std::string completionScript(const CLI::App& app, std::string_view shell);

}  // namespace kavrel::cli
