#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "access/PasswordRecord.h"
#include "kavrel_config.h"
#include "support/TempDir.h"

namespace kavrel {
namespace {

using testing_support::TempDir;

QString storeFile(const TempDir& dir) {
    return QString::fromStdString((dir / "store.ini").string());
}

TEST(PasswordRecord, DigestIsMd5OfTheUtf8BytesInLowercaseHex) {
    EXPECT_EQ(passwordDigest("1234"), "81dc9bdb52d04dc20036dbd8313ed055");
    EXPECT_EQ(passwordDigest(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(passwordDigest(QString::fromUtf8("пароль")), "e242f36f4f95f12966da8fa2efd59992");
    EXPECT_NE(passwordDigest("Secret"), passwordDigest("secret"));
    EXPECT_NE(passwordDigest("secret "), passwordDigest("secret"));
}

TEST(PasswordRecord, ComparisonGoesByPositionAndExactText) {
    const QString digest = passwordDigest("pw");
    EXPECT_TRUE(recordAdmits(digest + "ops", "pw"));
    EXPECT_TRUE(recordAdmits(digest + "#!Q", "pw"));  // any three characters are discarded
    EXPECT_FALSE(recordAdmits(digest, "pw"));         // the digest alone loses its last three
    EXPECT_FALSE(recordAdmits(digest.toUpper() + "ops", "pw"));
    EXPECT_FALSE(recordAdmits(digest + "opsx", "pw"));
    EXPECT_FALSE(recordAdmits("", "pw"));
    EXPECT_EQ(stripSuffix("ab"), "ab");  // shorter than three: nothing stripped
    EXPECT_EQ(stripSuffix("abc"), "");
    EXPECT_EQ(stripSuffix("abcd"), "a");
}

TEST(PasswordRecord, NewRecordIsDigestAndThreeLowercaseLetters) {
    const QRegularExpression shape("^[0-9a-f]{32}[a-z]{3}$");
    for (int i = 0; i < 50; ++i) {
        const QString record = newRecord("new");
        ASSERT_TRUE(shape.match(record).hasMatch()) << record.toStdString();
        EXPECT_TRUE(recordAdmits(record, "new"));
    }
    EXPECT_EQ(defaultRecord(), passwordDigest(config::kDefaultPassword) + "ops");
}

TEST(PasswordStore, FirstLoginWritesTheDefaultRecordWhateverIsTyped) {
    TempDir dir;
    {
        PasswordStore store(storeFile(dir));
        EXPECT_FALSE(store.exists());
        EXPECT_EQ(store.read(), "");
        EXPECT_FALSE(checkLogin(store, "wrong"));
        EXPECT_TRUE(store.exists());
        EXPECT_EQ(store.read(), defaultRecord());
    }
    PasswordStore again(storeFile(dir));
    EXPECT_TRUE(checkLogin(again, config::kDefaultPassword));
}

TEST(PasswordStore, ChangedRecordGovernsLaterLogins) {
    TempDir dir;
    PasswordStore(storeFile(dir)).write(newRecord(""));
    PasswordStore store(storeFile(dir));
    EXPECT_TRUE(checkLogin(store, ""));  // the empty password is a password like any other
    EXPECT_FALSE(checkLogin(store, config::kDefaultPassword));
    EXPECT_EQ(store.read().size(), 35);
}

// A store that cannot take the record, each way it can come about. The file is readable in each
// case, so the message speaks of writing.
struct UnwritableStore {
    const char* name;
    bool needsPermissions;  // relies on folder permissions, which the superuser passes by
    // Prepares the store in `dir` and returns the path of its file.
    std::function<QString(const TempDir& dir)> prepare;
};

const UnwritableStore kUnwritableStores[] = {
    {"FileInTheWayOfItsFolder", false,
     [](const TempDir& dir) {
         testing_support::writeFile(dir / "file", std::string("x"));
         return QString::fromStdString((dir / "file" / "store.ini").string());
     }},
    // The write goes through a lock file and a temporary file beside the store, named after it:
    // with the longest name a folder can hold, neither can be made.
    {"DamagedFileWithNoRoomBesideIt", false,
     [](const TempDir& dir) {
         const std::string name(255, 's');
         testing_support::writeFile(dir / name, testing_support::randomBytes(4096));
         return QString::fromStdString((dir / name).string());
     }},
    {"DamagedFileInReadOnlyFolder", true,
     [](const TempDir& dir) {
         testing_support::writeFile(dir / "store.ini", testing_support::randomBytes(4096));
         std::filesystem::permissions(
             dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         return storeFile(dir);
     }},
};

void PrintTo(const UnwritableStore& store, std::ostream* out) { *out << store.name; }

class UnwritableStoreTest : public testing::TestWithParam<UnwritableStore> {};

TEST_P(UnwritableStoreTest, RaisesAnErrorAndLeavesNothingBehind) {
#ifdef _WIN32
    if (GetParam().needsPermissions) {
        GTEST_SKIP() << "a folder's read-only attribute does not keep files out of it on Windows";
    }
#else
    if (GetParam().needsPermissions && ::geteuid() == 0) {
        GTEST_SKIP() << "the superuser writes anywhere";
    }
#endif
    TempDir dir;
    const QString path = GetParam().prepare(dir);
    {
        PasswordStore store(path);
        try {
            store.write(defaultRecord());
            ADD_FAILURE() << "the write was taken for done";
        } catch (const StoreError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains("cannot be written"))
                << error.what();
        }
    }
    // Nothing unsaved lingers for the next attempt: it fails again instead of admitting anyone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        PasswordStore firstLogin(path);
        EXPECT_FALSE(firstLogin.exists());
        EXPECT_THROW(checkLogin(firstLogin, config::kDefaultPassword), StoreError);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, UnwritableStoreTest, testing::ValuesIn(kUnwritableStores),
                         [](const auto& info) { return std::string(info.param.name); });

// A store file damaged in place: what can be made out of it is read, anything else counts as
// missing, and a write replaces the file with one that holds the record.
struct DamagedStore {
    const char* name;
    testing_support::Bytes content;
    const char* admitted;  // the password the damaged store admits: its own or the default one
};

testing_support::Bytes damagedAround(const std::string& text) {
    testing_support::Bytes bytes(text.begin(), text.end());
    const testing_support::Bytes garbage = testing_support::randomBytes(4096, 7);
    bytes.insert(bytes.end(), garbage.begin(), garbage.end());
    return bytes;
}

const DamagedStore kDamagedStores[] = {
    // NUL bytes and line breaks among them.
    {"RandomBytes", testing_support::randomBytes(4096), config::kDefaultPassword},
    {"RecordBeforeRandomBytes",
     damagedAround("[System]\nZKEY\\key=" + passwordDigest("kept").toStdString() + "ops\n"),
     "kept"},
};

void PrintTo(const DamagedStore& store, std::ostream* out) { *out << store.name; }

class DamagedStoreTest : public testing::TestWithParam<DamagedStore> {
protected:
    void SetUp() override { testing_support::writeFile(dir / "store.ini", GetParam().content); }

    TempDir dir;
};

TEST_P(DamagedStoreTest, LoginGoesByWhatCanBeMadeOut) {
    PasswordStore store(storeFile(dir));
    EXPECT_NO_THROW(EXPECT_TRUE(checkLogin(store, GetParam().admitted)));
    EXPECT_FALSE(checkLogin(store, "other"));
}

TEST_P(DamagedStoreTest, WriteReplacesItByAFileThatHoldsTheRecord) {
    const QString record = newRecord("new");
    {
        PasswordStore store(storeFile(dir));
        EXPECT_NO_THROW(store.write(record));
    }
    PasswordStore again(storeFile(dir));
    EXPECT_EQ(again.read(), record);
    // The file itself holds the record, not only this process's memory of it.
    const testing_support::Bytes onDisk = testing_support::readFile(dir / "store.ini");
    EXPECT_NE(std::string(onDisk.begin(), onDisk.end()).find(record.toStdString()),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Contents, DamagedStoreTest, testing::ValuesIn(kDamagedStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordStore, FolderInPlaceOfTheFileCannotBeRead) {
    TempDir dir;
    std::filesystem::create_directory(dir / "store.ini");
    PasswordStore store(storeFile(dir));
    EXPECT_FALSE(store.exists());  // taken for a missing record, so the login tries to write one
    EXPECT_EQ(store.read(), "");
    try {
        checkLogin(store, config::kDefaultPassword);
        ADD_FAILURE() << "the default record was taken for written";
    } catch (const StoreError& error) {
        const QString message = QString::fromUtf8(error.what());
        EXPECT_TRUE(message.contains("cannot be read")) << error.what();
        EXPECT_FALSE(message.contains("cannot be written")) << error.what();
    }
}

TEST(PasswordStore, UsersOwnStoreIsReadableByItsOwnerOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "the user's own store is a registry key on Windows (WindowsFileTest)";
#endif
    TempDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir.path().string()));
    PasswordStore store;
    store.write(defaultRecord());
    const QFileInfo file(
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Kavrel", "Kavrel").fileName());
    ASSERT_TRUE(file.exists());
    EXPECT_TRUE(file.absoluteFilePath().startsWith(QString::fromStdString(dir.path().string())));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(file.permissions() & others, QFile::Permissions());
    EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & others, QFile::Permissions());
    EXPECT_TRUE(PasswordStore().exists());
}

}  // namespace
}  // namespace kavrel
