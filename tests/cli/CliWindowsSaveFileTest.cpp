// kavrel-cli and the save-file on Windows: read-only files go with a delete option.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace {

using namespace testing_support;

std::string path(const std::filesystem::path& p) { return utf8Name(p); }

void setReadOnly(const std::filesystem::path& file, bool readOnly) {
    SetFileAttributesW(file.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

bool isReadOnly(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Makes every file in `folder` writable again, so that the test's folder can be removed.
void allWritable(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        setReadOnly(entry.path(), false);
    }
}

TEST(CliWindowsSaveFile, ReadOnlyFilesGoWithADeleteOption) {
    // A read-only file is deleted once its output stands in for it, as a file in a folder one may
    // write is elsewhere; the output is read-only as what it was made from.
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const TempDir&, std::string& input)> prepare;
        std::vector<std::string> gone;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"encrypt -d",
         [](const TempDir& dir, std::string&) {
             writeFile(dir / "s", randomBytes(100000));
             setReadOnly(dir / "s", true);
             return std::vector<std::string>{"encrypt", path(dir / "s"), path(dir / "o"), "-d"};
         },
         {"s"},
         {"o"}},
        {"decrypt -d",
         [](const TempDir& dir, std::string& input) {
             writeFile(dir / "plain", randomBytes(100000));
             const CliResult encrypted =
                 runCli({"encrypt", path(dir / "plain"), path(dir / "s"), "-q"});
             input = encrypted.out;
             setReadOnly(dir / "s", true);
             return std::vector<std::string>{"decrypt", path(dir / "s"), path(dir / "o"), "-d"};
         },
         {"s"},
         {"o"}},
        {"pack -d, one of three read-only",
         [](const TempDir& dir, std::string&) {
             for (const char* name : {"a", "b", "c"}) writeFile(dir / name, randomBytes(50000));
             setReadOnly(dir / "b", true);
             return std::vector<std::string>{"pack",          path(dir / "o"), path(dir / "a"),
                                             path(dir / "b"), path(dir / "c"), "-d"};
         },
         {"a", "b", "c"},
         {"o"}},
        {"unpack -d",
         [](const TempDir& dir, std::string& input) {
             writeFile(dir / "f", randomBytes(50000));
             const CliResult packed = runCli({"pack", path(dir / "s"), path(dir / "f"), "-q"});
             input = packed.out;
             std::filesystem::create_directory(dir / "out");
             std::filesystem::rename(dir / "f", dir / "plain");
             setReadOnly(dir / "s", true);
             return std::vector<std::string>{"unpack", path(dir / "s"), path(dir / "out"), "-d"};
         },
         {"s"},
         {"out\\f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string input;
        const std::vector<std::string> args = c.prepare(dir, input);
        const CliResult result = runCli(args, input);
        EXPECT_EQ(result.status, 0) << result.err;
        for (const std::string& name : c.gone) EXPECT_FALSE(std::filesystem::exists(dir / name));
        for (const std::string& name : c.outputs) EXPECT_TRUE(isReadOnly(dir / name)) << name;
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        allWritable(dir.path());
    }
}

}  // namespace
