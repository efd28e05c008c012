// How messages quote names: as coreutils does, so that no name can steer a terminal.

#include <gtest/gtest.h>

#include <string>

#include "platform/Quoted.h"

namespace kavrel {
namespace {

TEST(QuoteName, QuotesAsAShellReadsItBack) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"report.txt", "'report.txt'"},
        {"two words", "'two words'"},
        {"Отчёт.txt", "'Отчёт.txt'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"it's $HOME", "'it'\\''s $HOME'"},
        {"a\nb", "'a'$'\\n''b'"},
        {"\x1b]2;title\x07", "$'\\033'']2;title'$'\\a'"},
        {"tab\there", "'tab'$'\\t''here'"},
        {"del\x7f", "'del'$'\\177'"},
        {"csi\xc2\x9b"
         "2J",
         "'csi'$'\\302\\233''2J'"},               // U+009B, a C1 control
        {"bad\xff", "'bad'$'\\377'"},             // no UTF-8
        {"over\xc0\xaf", "'over'$'\\300\\257'"},  // an overlong '/'
        {"it's\n", "'it'\\''s'$'\\n'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteName(c.name), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace kavrel
