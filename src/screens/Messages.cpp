/*
 * Words what the screens tell the user, from an exception, a job failure, the state of an output
 * or a list of empty boxes. Nothing is cached: each call translates its text again, so it follows
 * the translation installed at that moment. errorReportText() picks its sentence by exception type
 * and jobFailureText() by a table; stoppedText() starts from the table's sentence for a stop, and
 * emptyBoxes() makes the text that jobFailureText() takes as `file` for BoxesEmpty. The job
 * sentences pass the names they quote through escapedName().
 */
#include "screens/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <filesystem>
#include <new>
#include <system_error>

#include "access/PasswordRecord.h"
#include "cipher/Job.h"
#include "cipher/KeyLength.h"

namespace kavrel::messages {
namespace {

// A path as the system spells it, the way the screens' boxes take it.
QString pathText(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    // Here a path holds bytes; decodeName() reads them in the encoding that Qt uses for file
    // names.
    return QFile::decodeName(path.c_str());
#endif
}

// A name as a sentence shows it: a control character in it (a newline, ESC), which the name of a
// file may hold, is written out as an escape ("\n", "\x1b"), so that the sentence stays one
// line that says what the name is.
QString escapedName(const QString& name) {
    QString shown;
    for (const QChar c : name) {
        // This category is U+0000 to U+001F and U+007F to U+009F. A backslash already in the name
        // is not doubled, so the result is for reading and cannot be turned back into the name.
        if (c.category() != QChar::Other_Control) {
            shown += c;
            continue;
        }
        switch (c.unicode()) {
            case u'\n':
                shown += QStringLiteral("\\n");
                break;
            case u'\t':
                shown += QStringLiteral("\\t");
                break;
            case u'\r':
                shown += QStringLiteral("\\r");
                break;
            default:
                // Two hexadecimal digits, padded with a zero, hold every control character, the
                // highest being U+009F: U+0007 becomes "\x07".
                shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return shown;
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
    // Answers for a kind that has no case above. The switch has no default, so a compiler can warn
    // when an enumerator is added to Kind without a case here.
    return QCoreApplication::translate("Messages", "Хранилище записи пароля недоступно.");
}

}  // namespace

QString errorReportTitle() { return QCoreApplication::translate("Messages", "Kavrel"); }

QString goOnChoice() { return QCoreApplication::translate("Messages", "Продолжить"); }

QString endProgramChoice() {
    return QCoreApplication::translate("Messages", "Завершить программу");
}

// Rethrows the error to sort it by type. The first handler that matches wins, so derived types
// must stand before their bases: filesystem_error before system_error, and both, like bad_alloc,
// before std::exception. `error` must hold an exception, as std::rethrow_exception() may not be
// given a null pointer.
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
        // A filesystem_error may carry no path; the sentence would then show empty quotes, so the
        // general one below is used.
        if (!fileError.path1().empty()) {
            // Both values go into one arg() call, which replaces the markers in a single pass.
            // With two chained calls, a "%2" inside the file's name would be taken for the marker
            // of the system's text.
            return QCoreApplication::translate("Messages", "Ошибка при работе с файлом «%1»: %2.")
                .arg(escapedName(pathText(fileError.path1())), systemText(fileError.code()));
        }
        return QCoreApplication::translate("Messages", "Системная ошибка: %1.")
            .arg(systemText(fileError.code()));
    } catch (const std::system_error& systemError) {
        // This type has a code but no path, so only the system's wording can be given.
        return QCoreApplication::translate("Messages", "Системная ошибка: %1.")
            .arg(systemText(systemError.code()));
    } catch (const std::bad_alloc&) {
        return QCoreApplication::translate("Messages", "Недостаточно памяти.");
    } catch (const std::exception&) {
        return QCoreApplication::translate("Messages", "Внутренняя ошибка программы.");
    } catch (...) {
    }
    // Reached only through catch (...), for a thrown object that is not derived from
    // std::exception.
    return QCoreApplication::translate("Messages", "Неизвестная ошибка.");
}

QString encryptIntoItself() {
    return QCoreApplication::translate("Messages", "Зашифровать файл в самого себя невозможно");
}

QString decryptIntoItself() {
    return QCoreApplication::translate("Messages", "Расшифровать файл в самого себя невозможно");
}

// Looks the kind up in the table, translates its text and puts `file` in where the text has %1. A
// caller must pass `file` for such a kind, or the quotes stay empty. Its separators are shown as
// given, whereas stoppedText() and keptAsideText() convert them to the system's.
QString jobFailureText(JobFailure failure, const QString& file) {
    // QT_TRANSLATE_NOOP only marks a literal for the translation tools and leaves it unchanged, so
    // the table can be constexpr; the translation happens in the loop below. A text written
    // without the macro would not be collected for translators.
    struct Explanation {
        JobFailure failure;
        const char* text;  // %1: the file or folder concerned (the key length's range: %1, %2)
    };
    // One row per kind.
    static constexpr Explanation kExplanations[] = {
        {JobFailure::Stopped, QT_TRANSLATE_NOOP("Messages", "Остановлено.")},
        {JobFailure::BoxesEmpty, QT_TRANSLATE_NOOP("Messages", "Не заполнено: %1.")},
        {JobFailure::IntoItself,
         QT_TRANSLATE_NOOP("Messages",
                           "Файл нельзя записать в самого себя: выберите другую папку или имя.")},
        {JobFailure::KeyLength,
         QT_TRANSLATE_NOOP("Messages", "Длина ключа должна быть целым числом от %1 до %2.")},
        {JobFailure::KeyTextEmpty,
         QT_TRANSLATE_NOOP("Messages", "Введите ключ, который был показан при шифровании.")},
        {JobFailure::KeyTextNotDrawn,
         QT_TRANSLATE_NOOP("Messages",
                           "Ключ может состоять только из 0 и 1: проверьте, нет ли в нём "
                           "пробела или лишнего знака. Файл не удалён.")},
        {JobFailure::SourceFile,
         QT_TRANSLATE_NOOP("Messages",
                           "Не удалось открыть файл «%1»: проверьте, что он есть и доступен.")},
        {JobFailure::OutputFile,
         QT_TRANSLATE_NOOP("Messages",
                           "Не удалось создать файл «%1»: проверьте, что папка есть "
                           "и доступна для записи.")},
        {JobFailure::OutputNotAFile,
         QT_TRANSLATE_NOOP("Messages",
                           "«%1» — не файл на диске, а устройство или канал: удалить исходный "
                           "файл можно, только когда результат записан в файл. Ничего не "
                           "удалено.")},
        {JobFailure::ReadOrWrite,
         QT_TRANSLATE_NOOP("Messages", "Ошибка чтения или записи: проверьте диск и место на нём.")},
        {JobFailure::SourceNotDeleted,
         QT_TRANSLATE_NOOP("Messages",
                           "Результат записан полностью, но файл «%1» удалить не удалось.")},
        {JobFailure::ArchiveNotCreated,
         QT_TRANSLATE_NOOP("Messages",
                           "Не удалось создать архив «%1» из этого списка: проверьте "
                           "имена файлов, папку и права доступа.")},
        {JobFailure::ListedFile,
         QT_TRANSLATE_NOOP("Messages",
                           "Не удалось прочитать файл из списка: проверьте, что все "
                           "файлы есть и доступны.")},
        {JobFailure::ListedFilesNotDeleted,
         QT_TRANSLATE_NOOP("Messages", "Архив записан полностью, но файлы списка удалены не все.")},
        {JobFailure::ArchiveFile,
         QT_TRANSLATE_NOOP("Messages",
                           "Не удалось прочитать архив «%1»: проверьте, что он есть и "
                           "доступен.")},
        {JobFailure::ArchiveNames,
         QT_TRANSLATE_NOOP("Messages",
                           "Имена файлов в архиве не читаются: скорее всего, ключ не "
                           "подходит к этому архиву.")},
        {JobFailure::ExtractionFolder,
         QT_TRANSLATE_NOOP("Messages",
                           "Не удалось создать файлы в папке «%1»: проверьте, что она "
                           "есть и доступна для записи.")},
        {JobFailure::ArchiveNotDeleted,
         QT_TRANSLATE_NOOP("Messages", "Файлы распакованы, но архив «%1» удалить не удалось.")},
        {JobFailure::ArchiveNameTwice,
         QT_TRANSLATE_NOOP("Messages",
                           "Имя «%1» встречается в архиве дважды, в папке остался только "
                           "второй файл; архив не удалён.")},
        {JobFailure::ArchiveTrailingBytes,
         QT_TRANSLATE_NOOP("Messages",
                           "После последнего файла архива «%1» есть ещё данные (возможно, к "
                           "нему дописан другой архив): файлы распакованы, архив сохранён.")},
        {JobFailure::SpeedTestFiles,
         QT_TRANSLATE_NOOP("Messages",
                           "Не удалось создать рабочий файл Temp: проверьте, что в папке «%1» "
                           "можно создавать файлы.")},
        {JobFailure::WorkFileInTheWay,
         QT_TRANSLATE_NOOP("Messages",
                           "Файл «%1» уже есть, а тест скорости не записывает поверх чужих "
                           "файлов: переименуйте или удалите его.")},
        {JobFailure::OutOfMemory,
         QT_TRANSLATE_NOOP("Messages", "Недостаточно памяти: закройте другие программы.")},
    };
    // emptyBoxes() returns an empty string when it is given nothing to name, and the table's
    // sentence would then end in a bare colon.
    if (failure == JobFailure::BoxesEmpty && file.isEmpty()) {
        return QCoreApplication::translate("Messages",
                                           "Заполните пустые поля и нажмите кнопку снова.");
    }
    for (const Explanation& explanation : kExplanations) {
        if (explanation.failure != failure) continue;
        QString text = QCoreApplication::translate("Messages", explanation.text);
        // The first arg() fills %1 and the second %2. Chaining does no harm here, as numbers
        // contain no markers; `file` is not used for this kind.
        if (failure == JobFailure::KeyLength) return text.arg(kMinKeyLength).arg(kMaxKeyLength);
        // Calling arg() on a text without a marker makes Qt print a warning, so it is called only
        // where %1 occurs. The check looks at the translated text, so a translation must keep the
        // marker for the name to appear.
        return text.contains(u"%1") ? text.arg(escapedName(file)) : text;
    }
    // Reached when a kind has no row. Nothing checks the table at compile time, so a new
    // JobFailure needs its row added by hand.
    return QCoreApplication::translate("Messages", "Действие не выполнено.");
}

QString stoppedText(OutputLeft left, const QString& output) {
    const QString stopped = jobFailureText(JobFailure::Stopped);
    // A case must either set this or return, because translate() below needs a text.
    const char* what = nullptr;
    switch (left) {
        case OutputLeft::earlierKept:
            what = QT_TRANSLATE_NOOP("Messages", "Файл «%1» остался прежним.");
            break;
        case OutputLeft::partial:
            what = QT_TRANSLATE_NOOP("Messages",
                                     "В файле «%1» — то, что успело обработаться до остановки.");
            break;
        case OutputLeft::nothing:
            what = QT_TRANSLATE_NOOP("Messages", "Файл «%1» не создан.");
            break;
        case OutputLeft::complete:
            what = QT_TRANSLATE_NOOP("Messages", "Файл «%1» записан полностью.");
            break;
        // For these states the message is only that the job stopped; nothing is said about the
        // output.
        case OutputLeft::asItIs:
        case OutputLeft::open:
        case OutputLeft::keptAside:
            return stopped;
    }
    // On Windows "docs/a.bin" becomes "docs\a.bin"; elsewhere the path is unchanged. With
    // OutputLeft::nothing the result there is "Остановлено. Файл «docs\a.bin» не создан."
    const QString shown = QDir::toNativeSeparators(output);
    return stopped + ' ' + QCoreApplication::translate("Messages", what).arg(escapedName(shown));
}

QString keptAsideText(const QString& output, const QString& keptAs) {
    // Both names go into one arg() call, so a "%2" in the first name is not mistaken for the
    // second marker.
    return QCoreApplication::translate("Messages",
                                       "Пока шла работа, имя «%1» занял другой файл; он остался "
                                       "как был, а результат сохранён рядом как «%2».")
        .arg(escapedName(QDir::toNativeSeparators(output)),
             escapedName(QDir::toNativeSeparators(keptAs)));
}

// Builds a list without a final full stop, to fit after the colon of the BoxesEmpty sentence. The
// caption "Ключ" and rows 2 and 5 give "«Ключ», имена файлов в строках 2, 5 списка". Row numbers
// are printed as passed, so the caller counts from 1.
QString emptyBoxes(const QStringList& captions, const QList<int>& rowsWithoutName) {
    QStringList parts;
    for (const QString& caption : captions) parts << u'«' + caption + u'»';
    // One row and several rows have texts of their own, since the Russian words for name and row
    // change with the number.
    if (rowsWithoutName.size() == 1) {
        parts << QCoreApplication::translate("Messages", "имя файла в строке %1 списка")
                     .arg(rowsWithoutName.front());
    } else if (rowsWithoutName.size() > 1) {
        QStringList rows;
        for (const int row : rowsWithoutName) rows << QString::number(row);
        parts << QCoreApplication::translate("Messages", "имена файлов в строках %1 списка")
                     .arg(rows.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(", "));
}

// A whole sentence with no leading space; whoever appends it to another must put the space between
// them.
QString startButtonGone(const QString& startButton) {
    return QCoreApplication::translate("Messages",
                                       "Кнопка «%1» появится снова только после перезапуска "
                                       "программы.")
        .arg(startButton);
}

QString aboutFileMissing(const QString& file) {
    return QCoreApplication::translate("Messages", "Инструкция не найдена: файла «%1» нет.")
        .arg(file);
}

QString aboutAddressNotOpened(const QString& address) {
    return QCoreApplication::translate("Messages",
                                       "Не удалось открыть «%1»: в системе нет программы, "
                                       "которая его открывает.")
        .arg(address);
}

QString runInterrupted() { return QCoreApplication::translate("Messages", "Прервано"); }

// FileListGrid asks for both column titles once, in its constructor, so a translation has to be
// installed before the grid is built to show in its title row.
QString fileNameColumn() { return QCoreApplication::translate("Messages", "Имя файла"); }

QString fileFolderColumn() { return QCoreApplication::translate("Messages", "Путь к файлу"); }

}  // namespace kavrel::messages
