#pragma once

// How a message shows a name: quoted as coreutils quotes names, so that no name can steer the
// terminal the message is printed on.

#include <filesystem>
#include <string>
#include <string_view>

namespace kavrel {

// `text` (UTF-8) in quotes: 'name'; "it's" for a name that holds a single quote; and for a name
// that holds a control character (a newline, ESC), a C1 control or a byte that is not UTF-8, the
// shell's own spelling of it, 'a'$'\n''b', which prints as plain characters and which a shell
// reads back as the very name.
std::string quoteName(std::string_view text);
inline std::string quoteName(const std::string& text) { return quoteName(std::string_view(text)); }
inline std::string quoteName(const char* text) { return quoteName(std::string_view(text)); }

// A path, as the system spells it, quoted so.
std::string quoteName(const std::filesystem::path& path);

}  // namespace kavrel
