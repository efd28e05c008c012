// What is different on Windows: one file reached through other spellings of its path, names
// that Windows or windows-1251 cannot take, letter case, the read-only attribute, and the
// password record in the registry.

#include <gtest/gtest.h>
#include <windows.h>

#include <QSettings>
#include <QString>

#include "access/PasswordRecord.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveWriter.h"
#include "cipher/FileJob.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "support/ArchiveTesting.h"
#include "support/FileJobTesting.h"
#include "support/ReferenceArchive.h"

namespace kavrel {
namespace {

using namespace testing_support;
using reference::bytesOf;

// The same path with every letter in upper case and "/" for every "\".
std::filesystem::path otherSpelling(const std::filesystem::path& path) {
    std::wstring text = path.native();
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    for (wchar_t& c : text) {
        if (c == L'\\') c = L'/';
    }
    return std::filesystem::path(text);
}

TEST(WindowsFile, OneFileThroughEverySpellingOfItsPath) {
    TempDir dir;
    const Bytes data = randomBytes(1000);
    writeFile(dir / "Отчёт.txt", data);
    const std::filesystem::path source = dir / "Отчёт.txt";

    std::vector<std::filesystem::path> spellings = {
        otherSpelling(source), dir.path().native() + L"/отчЁт.TXT", dir / "./ОТЧЁТ.txt"};
    std::wstring shortName(MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(source.c_str(), shortName.data(), MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        shortName.resize(length);
        if (shortName != source.native()) spellings.emplace_back(shortName);  // the 8.3 name
    }

    FileIdentity identity;
    ASSERT_TRUE(identityOf(source, identity));
    for (const std::filesystem::path& spelling : spellings) {
        SCOPED_TRACE(utf8Name(spelling));
        FileIdentity other;
        ASSERT_TRUE(identityOf(spelling, other));
        EXPECT_EQ(other, identity);
        EXPECT_TRUE(stillNames(spelling, identity));
        EXPECT_THROW(FileJob(source, spelling), JobError);
        EXPECT_THROW(ArchiveWriter({{"a", source}}, spelling, 6), JobError);
        EXPECT_EQ(readFile(source), data);
    }
    FileIdentity elsewhere;
    writeFile(dir / "other", std::string("x"));
    ASSERT_TRUE(identityOf(dir / "other", elsewhere));
    EXPECT_NE(elsewhere, identity);
}

TEST(WindowsFile, CodePageTakesOnlyWhatItHoldsExactly) {
    // Cyrillic, the numero sign and the dashes are in windows-1251; letters that would need a
    // look-alike ("é" -> "e") or a default character ("?") are refused.
    struct Case {
        std::string name;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"Привет.txt", "\xCF\xF0\xE8\xE2\xE5\xF2.txt"},
        {"№ ёлка", "\xB9 \xB8\xEB\xEA\xE0"},
        {"a\xE2\x80\x93"
         "b",
         "a\x96"
         "b"},                          // an en dash
        {"caf\xC3\xA9", std::nullopt},  // é
        {"\xC3\xBC"
         "ber",
         std::nullopt},  // ü
        {"日本.txt", std::nullopt},
        {"\xCE\xA9mega", std::nullopt},  // Ω
        {"bad\xFF"
         "utf8",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toStoredName(c.name), c.stored);
        if (c.stored) {
            EXPECT_EQ(fromStoredName(*c.stored), c.name);
        }
    }
}

TEST(WindowsFile, NamesThatWindowsReadsAsMoreThanANameAreNotPlain) {
    for (const std::string name :
         {"a:b", "C:x", "a?", "a*b", "a<b", "a>b", "a|b", "a\"b", "a.", "...", "a ", "CON", "con",
          "nul.txt", "Aux.tar.gz", "PRN", "COM1", "lpt9.log",
          "a\x01"
          "b"}) {
        EXPECT_FALSE(isPlainFileName(name)) << name;
    }
    for (const std::string name : {"COM", "COM10", "console", "a.b", ".hidden", "NUL1"}) {
        EXPECT_TRUE(isPlainFileName(name)) << name;
    }

    // Unpacking such a name writes nothing at all, not even the files before it.
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    const std::string key = "1101";
    for (const std::string name : {"a:stream", "CON", "nul.txt", "x."}) {
        SCOPED_TRACE(name);
        writeFile(dir / "archive",
                  reference::buildArchive({"first", name}, {bytesOf("1"), bytesOf("2")}, key));
        const UnpackResult result = unpackInto(dir / "archive", key, dir / "out");
        EXPECT_FALSE(result.done);
        EXPECT_TRUE(result.files.empty()) << result.error;
    }
}

TEST(WindowsFile, NamesEqualIgnoringCaseAreOneFile) {
    EXPECT_TRUE(namesOneFile("Report.TXT", "report.txt"));
    EXPECT_TRUE(namesOneFile("Отчёт", "ОТЧЁТ"));
    EXPECT_FALSE(namesOneFile("Отчёт", "Отчет"));  // ё is not е
    EXPECT_FALSE(namesOneFile("a", "b"));

    // Packing two such files is refused before the archive exists, naming both.
    TempDir dir;
    std::filesystem::create_directory(dir / "d1");
    std::filesystem::create_directory(dir / "d2");
    writeFile(dir / "d1/Отчёт.txt", std::string("first"));
    writeFile(dir / "d2/ОТЧЁТ.TXT", std::string("second"));
    try {
        ArchiveWriter({{"Отчёт.txt", dir / "d1/Отчёт.txt"}, {"ОТЧЁТ.TXT", dir / "d2/ОТЧЁТ.TXT"}},
                      dir / "archive", 6, true);
        ADD_FAILURE() << "two names of one file were packed";
    } catch (const JobError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("d1"), std::string::npos) << message;
        EXPECT_NE(message.find("d2"), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "archive"));
    EXPECT_EQ(readFile(dir / "d1/Отчёт.txt"), bytesOf("first"));
    EXPECT_EQ(readFile(dir / "d2/ОТЧЁТ.TXT"), bytesOf("second"));
}

TEST(WindowsFile, AnOutputIsReplacedByANewFileAndKeepsTheSourcesReadOnlyAttribute) {
    TempDir dir;
    writeFile(dir / "plain", std::string("private"));
    writeFile(dir / "elsewhere", std::string("must stay"));
    std::filesystem::create_hard_link(dir / "elsewhere", dir / "out");
    std::filesystem::permissions(dir / "plain", std::filesystem::perms::all,
                                 std::filesystem::perm_options::remove);

    runFileJob(dir / "plain", dir / "out", "10");
    EXPECT_EQ(readFile(dir / "elsewhere"), bytesOf("must stay"));
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "elsewhere"), 1u);
    EXPECT_EQ(permissionsOf(dir / "out"), 0444u);
    EXPECT_NE(GetFileAttributesW((dir / "out").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    // Only this folder's name goes: nothing is left beside it on the way.
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++names;
    }
    EXPECT_EQ(names, 3u);
    for (const char* name : {"plain", "out"}) {
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
}

TEST(WindowsFile, ADeletedSourceIsGoneFromItsFolderAtOnce) {
    TempDir dir;
    writeFile(dir / "plain", std::string("secret"));
    // Someone else holds the file open, letting it be deleted: the name goes all the same.
    const HANDLE other = CreateFileW((dir / "plain").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    RecordingObserver observer;
    FileJob job(dir / "plain", dir / "out");
    job.run(KeyStream("10"), observer);
    job.finish(true);
    EXPECT_FALSE(std::filesystem::exists(dir / "plain"));
    writeFile(dir / "plain", std::string("a new file of that name"));
    EXPECT_EQ(readFile(dir / "plain"), bytesOf("a new file of that name"));
    CloseHandle(other);
}

// The record lives where the program always kept it: value "key" (a string) under
// HKEY_CURRENT_USER\System\ZKEY. What was there before the test is put back.
TEST(WindowsPasswordStore, RecordIsTheStringValueKeyOfSystemZkey) {
    const QString keyPath = QStringLiteral("HKEY_CURRENT_USER\\System\\ZKEY");
    QSettings before(keyPath, QSettings::NativeFormat);
    const QVariant previous = before.value(QStringLiteral("key"));

    const QString record = newRecord(QStringLiteral("пароль"));
    {
        PasswordStore store;
        store.write(record);
    }
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"System\\ZKEY", L"key", RRF_RT_ANY, &type, text, &size);
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(QString::fromWCharArray(text), record);
    {
        PasswordStore store;
        EXPECT_TRUE(store.exists());
        EXPECT_EQ(store.read(), record);
        EXPECT_TRUE(checkLogin(store, QStringLiteral("пароль")));
    }

    QSettings after(keyPath, QSettings::NativeFormat);
    if (previous.isValid()) {
        after.setValue(QStringLiteral("key"), previous);
    } else {
        after.remove(QStringLiteral("key"));
    }
}

}  // namespace
}  // namespace kavrel
