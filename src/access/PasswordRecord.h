#pragma once

#include <QString>
#include <memory>
#include <stdexcept>

class QSettings;

namespace kavrel {

// The password record: the MD5 digest of the login password as 32 lowercase hexadecimal digits,
// followed by a three-letter suffix that readers discard. The password itself is never stored.

// The digest of a password, taken over its UTF-8 bytes exactly as typed.
QString passwordDigest(const QString& password);

// The record with its suffix removed: the last three characters go when the text has at least
// three; a shorter text stays as it is. Nothing checks that what remains looks like a digest.
QString stripSuffix(const QString& record);

// The record written on an account that has none: the default password's digest and "ops".
QString defaultRecord();

// A record for a new password: its digest and three random letters 'a' to 'z'.
QString newRecord(const QString& password);

// The record holds the digest of this password (an exact comparison, letter case included).
bool recordAdmits(const QString& storedRecord, const QString& password);

// A failure of the store behind the record, with a message fit to show the user.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the record lives: the value "key" under HKEY_CURRENT_USER\System\ZKEY on Windows, and
// elsewhere the value "key" of group "System/ZKEY" in the user's native settings file, which
// only its owner may read. Opened for one action and released at its end.
class PasswordStore {
public:
    PasswordStore();                                      // the user's own store
    explicit PasswordStore(const QString& settingsFile);  // a store in a file of one's choice
    ~PasswordStore();

    bool exists() const;
    QString read() const;               // the empty text when there is no record
    void write(const QString& record);  // throws StoreError when it cannot be written

private:
    std::unique_ptr<QSettings> settings_;
    bool ownFolder_ = false;  // the settings folder is the program's own
};

// The login check: reads the record, or writes the default record when there is none, and tells
// whether the password matches it. Throws StoreError when the default record cannot be written.
bool checkLogin(PasswordStore& store, const QString& password);

}  // namespace kavrel
