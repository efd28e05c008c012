#include "access/PasswordRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <string>

#include "kavrel_config.h"

namespace kavrel {
namespace {

// The record's name in a store: value "key" of group "System/ZKEY" in a settings file; on
// Windows the user's own store is the registry key System\ZKEY itself, which holds value "key".
QString valueNameIn(const QSettings& settings) {
#ifdef Q_OS_WIN
    if (settings.format() == QSettings::NativeFormat) return QStringLiteral("key");
#else
    Q_UNUSED(settings);
#endif
    return QStringLiteral("System/ZKEY/key");
}
constexpr qsizetype kSuffixLength = 3;

// The English text of each failure of the store, all in one place.
std::string storeErrorText(StoreError::Kind kind, const QString& location) {
    switch (kind) {
        case StoreError::Kind::NotText:
            return "The password record is not a text value.";
        case StoreError::Kind::CannotReadOrWrite:
            return QStringLiteral("The password record cannot be read from %1, nor written to it.")
                .arg(location)
                .toStdString();
        case StoreError::Kind::CannotWrite:
            return QStringLiteral("The password record cannot be written to %1.")
                .arg(location)
                .toStdString();
    }
    return "The password store failed.";
}

}  // namespace

StoreError::StoreError(Kind kind, const QString& location)
    : std::runtime_error(storeErrorText(kind, location)), kind_(kind), location_(location) {}

QString passwordDigest(const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString stripSuffix(const QString& record) {
    if (record.size() < kSuffixLength) return record;
    return record.left(record.size() - kSuffixLength);
}

QString defaultRecord() {
    return passwordDigest(QString::fromUtf8(config::kDefaultPassword)) + QStringLiteral("ops");
}

QString newRecord(const QString& password) {
    QString record = passwordDigest(password);
    for (qsizetype i = 0; i < kSuffixLength; ++i) {
        record += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    }
    return record;
}

bool recordAdmits(const QString& storedRecord, const QString& password) {
    return stripSuffix(storedRecord) == passwordDigest(password);
}

PasswordStore::PasswordStore()
#ifdef Q_OS_WIN
    : settings_(std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\System\\ZKEY"),
                                            QSettings::NativeFormat))
#else
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Kavrel"), QStringLiteral("Kavrel"))),
      ownFolder_(true)
#endif
{
}

PasswordStore::PasswordStore(const QString& settingsFile)
    : settings_(std::make_unique<QSettings>(settingsFile, QSettings::IniFormat)) {}

PasswordStore::~PasswordStore() = default;

bool PasswordStore::exists() const { return settings_->contains(valueNameIn(*settings_)); }

QString PasswordStore::read() const {
    const QVariant value = settings_->value(valueNameIn(*settings_));
    if (value.isValid() && !value.canConvert<QString>()) {
        throw StoreError(StoreError::Kind::NotText, settings_->fileName());
    }
    return value.toString();
}

void PasswordStore::write(const QString& record) {
#ifndef Q_OS_WIN
    // Only the owner may look into the program's own settings folder.
    const QString folder = QFileInfo(settings_->fileName()).absolutePath();
    if (ownFolder_ && QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
#endif
    const QString name = valueNameIn(*settings_);
    const QVariant previous = settings_->value(name);
    settings_->setValue(name, record);
    settings_->sync();
    if (!holds(record)) {
        // Qt keeps unsaved values for every later reader in this process; take the new one back
        // so that nobody is admitted by a record that was never stored.
        if (previous.isValid()) {
            settings_->setValue(name, previous);
        } else {
            settings_->remove(name);
        }
        throw StoreError(
            cannotBeRead() ? StoreError::Kind::CannotReadOrWrite : StoreError::Kind::CannotWrite,
            settings_->fileName());
    }
#ifndef Q_OS_WIN
    QFile::setPermissions(settings_->fileName(), QFile::ReadOwner | QFile::WriteOwner);
#endif
}

bool PasswordStore::holds(const QString& record) const {
    // QSettings reports the first error it met and keeps reporting it: a file it could not parse
    // or open when it read it leaves its mark after a write that replaced the file all the same.
    // So after any error a second reader of the store decides. It shares what this process has
    // not yet saved and tries to save that once more, so it reports an error when the record
    // still cannot be written, and none once the file holds it.
    if (settings_->status() == QSettings::NoError) return true;
    const QSettings again(settings_->fileName(), settings_->format());
    return again.status() == QSettings::NoError && again.value(valueNameIn(again)) == record;
}

bool PasswordStore::cannotBeRead() const {
#ifdef Q_OS_WIN
    if (settings_->format() == QSettings::NativeFormat) return false;  // a registry key
#endif
    // A file that is there but cannot be opened: a folder in its place, or no permission to read.
    QFile file(settings_->fileName());
    return file.exists() && !file.open(QIODevice::ReadOnly);
}

bool checkLogin(PasswordStore& store, const QString& password) {
    QString stored;
    if (store.exists()) {
        stored = store.read();
    } else {
        stored = defaultRecord();
        store.write(stored);
    }
    return recordAdmits(stored, password);
}

}  // namespace kavrel
