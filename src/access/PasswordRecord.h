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

// A failure of the store behind the record: what went wrong and where the store is (a settings
// file, or the registry key on Windows). what() says it in English; a program that shows it to
// its user words it from kind() and location().
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        NotText,            // the record is there but is not a text value
        CannotReadOrWrite,  // the store can be neither read nor written
        CannotWrite,        // the store can be read but does not take the record
    };

    StoreError(Kind kind, const QString& location);

    Kind kind() const { return kind_; }
    const QString& location() const { return location_; }

private:
    Kind kind_;
    QString location_;
};

// Where the record lives: the value "key" under HKEY_CURRENT_USER\System\ZKEY on Windows, and
// elsewhere the value "key" of group "System/ZKEY" in the user's native settings file, which
// only its owner may read. Opened for one action and released at its end.
class PasswordStore {
public:
    PasswordStore();                                      // the user's own store
    explicit PasswordStore(const QString& settingsFile);  // a store in a file of one's choice
    ~PasswordStore();

    // A store that cannot be read, or a file that cannot be parsed, reads as far as it can be
    // made out: a record that cannot be made out counts as missing.
    bool exists() const;
    QString read() const;  // the empty text when there is no record
    // Replaces the record, and a file that could not be parsed by a sound one. Throws StoreError
    // when the store does not hold the record afterwards; its message tells a store that cannot
    // even be read from one that only cannot be written.
    void write(const QString& record);

private:
    bool holds(const QString& record) const;  // the store itself, not only this process's copy
    bool cannotBeRead() const;

    std::unique_ptr<QSettings> settings_;
    bool ownFolder_ = false;  // the settings folder is the program's own
};

// The login check: reads the record, or writes the default record when there is none, and tells
// whether the password matches it. Throws StoreError when the default record cannot be written.
bool checkLogin(PasswordStore& store, const QString& password);

}  // namespace kavrel
