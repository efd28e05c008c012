#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QString>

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

TEST(PasswordStore, UnwritableStoreRaisesAnError) {
    TempDir dir;
    testing_support::writeFile(dir / "file", std::string("x"));
    // A folder that cannot exist, since a file of that name is in the way.
    const QString unreachable = QString::fromStdString((dir / "file" / "store.ini").string());
    PasswordStore store(unreachable);
    EXPECT_THROW(store.write(defaultRecord()), StoreError);
    // Nothing unsaved lingers for the next attempt: it fails again instead of admitting anyone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        PasswordStore firstLogin(unreachable);
        EXPECT_FALSE(firstLogin.exists());
        EXPECT_THROW(checkLogin(firstLogin, config::kDefaultPassword), StoreError);
    }
}

TEST(PasswordStore, UsersOwnStoreIsReadableByItsOwnerOnly) {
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
