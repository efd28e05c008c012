#include "screens/Messages.h"

#include <QCoreApplication>
#include <QFile>
#include <filesystem>
#include <new>
#include <system_error>

#include "access/PasswordRecord.h"
#include "cipher/Job.h"

namespace kavrel::messages {
namespace {

// A path as the system spells it, the way the screens' boxes take it.
QString pathText(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(path.c_str());
#endif
}

// The system's own wording of an error number, as it gives it.
QString systemText(const std::error_code& code) { return QString::fromLocal8Bit(code.message()); }

QString storeErrorText(const StoreError& error) {
    switch (error.kind()) {
        case StoreError::Kind::NotText:
            return QCoreApplication::translate("Messages",
                                               "Запись пароля в «%1» не является текстом.")
                .arg(error.location());
        case StoreError::Kind::CannotReadOrWrite:
            return QCoreApplication::translate(
                       "Messages",
                       "Запись пароля невозможно ни прочитать из «%1», ни записать туда.")
                .arg(error.location());
        case StoreError::Kind::CannotWrite:
            return QCoreApplication::translate("Messages",
                                               "Запись пароля невозможно сохранить в «%1».")
                .arg(error.location());
    }
    return QCoreApplication::translate("Messages", "Хранилище записи пароля недоступно.");
}

}  // namespace

QString errorReportTitle() { return QCoreApplication::translate("Messages", "Kavrel"); }

QString goOnChoice() { return QCoreApplication::translate("Messages", "Продолжить"); }

QString endProgramChoice() {
    return QCoreApplication::translate("Messages", "Завершить программу");
}

QString errorReportText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const StoreError& storeError) {
        return storeErrorText(storeError);
    } catch (const JobStopped&) {
        return QCoreApplication::translate("Messages", "Действие остановлено.");
    } catch (const JobError&) {
        return QCoreApplication::translate("Messages", "Действие не выполнено.");
    } catch (const std::filesystem::filesystem_error& fileError) {
        if (!fileError.path1().empty()) {
            return QCoreApplication::translate("Messages", "Ошибка при работе с файлом «%1»: %2.")
                .arg(pathText(fileError.path1()), systemText(fileError.code()));
        }
        return QCoreApplication::translate("Messages", "Системная ошибка: %1.")
            .arg(systemText(fileError.code()));
    } catch (const std::system_error& systemError) {
        return QCoreApplication::translate("Messages", "Системная ошибка: %1.")
            .arg(systemText(systemError.code()));
    } catch (const std::bad_alloc&) {
        return QCoreApplication::translate("Messages", "Недостаточно памяти.");
    } catch (const std::exception&) {
        return QCoreApplication::translate("Messages", "Внутренняя ошибка программы.");
    } catch (...) {
    }
    return QCoreApplication::translate("Messages", "Неизвестная ошибка.");
}

QString encryptIntoItself() {
    return QCoreApplication::translate("Messages", "Зашифровать файл в самого себя невозможно");
}

QString decryptIntoItself() {
    return QCoreApplication::translate("Messages", "Расшифровать файл в самого себя невозможно");
}

QString runInterrupted() { return QCoreApplication::translate("Messages", "Прервано"); }

QString fileNameColumn() { return QCoreApplication::translate("Messages", "Имя файла"); }

QString fileFolderColumn() { return QCoreApplication::translate("Messages", "Путь к файлу"); }

}  // namespace kavrel::messages
