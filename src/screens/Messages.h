#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>

#include "platform/SaveFile.h"

namespace kavrel::messages {

// The texts that the screens compose in code, all in one place (the captions of the controls are
// in the screens' designs). Each goes through QCoreApplication::translate() in the context
// "Messages", so that a translation installed at start-up replaces it without a change here.

// The standard error report: its title, its two choices, and what it says about an error that
// escaped a screen action. The report words every error itself, from the error's kind and the
// file or store it names; an error's own what() text is never shown.
QString errorReportTitle();
QString goOnChoice();
QString endProgramChoice();
QString errorReportText(const std::exception_ptr& error);

// What a job screen puts into its source box when the output would be the source itself.
QString encryptIntoItself();
QString decryptIntoItself();

// Why a job failed, as the error sign of its screen tells it when the pointer rests on it (its
// tooltip) and to a screen reader (its accessible description). The screen knows the step the
// job was at; the failure's kind comes from that step and the error's type, never from the
// engine's text.
enum class JobFailure {
    Stopped,                // Stop was pressed
    BoxesEmpty,             // boxes the job needs are empty (names them: emptyBoxes())
    IntoItself,             // the output would be the source itself
    KeyLength,              // the key length box holds no usable length
    KeyTextEmpty,           // the key box is empty
    KeyTextNotDrawn,        // with the delete box, a key text Kavrel cannot have drawn
    SourceFile,             // the file to encrypt or decrypt cannot be read (names it)
    OutputFile,             // the output cannot be created (names it)
    OutputNotAFile,         // with the delete box, an output that is a device or a pipe (names it)
    ReadOrWrite,            // reading the source or writing the output failed on the way
    SourceNotDeleted,       // the output is complete, but the source was not deleted (names it)
    ArchiveNotCreated,      // the list cannot be packed into that archive (names the archive)
    ListedFile,             // a listed file could not be read while it was packed
    ListedFilesNotDeleted,  // the archive is complete, but not every listed file was deleted
    ArchiveFile,            // the archive cannot be read (names it)
    ArchiveNames,          // the names read from the archive are not names: most likely a wrong key
    ExtractionFolder,      // a file cannot be created in the extraction folder (names it)
    ArchiveNotDeleted,     // the files are unpacked, but the archive was not deleted (names it)
    ArchiveNameTwice,      // the archive holds a name twice, so it was not deleted (names the name)
    ArchiveTrailingBytes,  // bytes follow the archive's last file (names the archive)
    SpeedTestFiles,        // the speed test's work file can be made nowhere (names the folder)
    WorkFileInTheWay,      // a file of the speed test's work file's name is there (names it)
    OutOfMemory,
};
// One short sentence: what went wrong and what to do. `file` is the file or folder concerned,
// where the kind names one.
QString jobFailureText(JobFailure failure, const QString& file = {});

// What the error sign says after Stop: that the job stopped, and what is under the output's
// name now (`output`, as the system spells it).
QString stoppedText(OutputLeft left, const QString& output);

// What the error sign says when another file took the output's name (`output`) while the job
// ran: that file stays, and the complete output is kept beside it as `keptAs`.
QString keptAsideText(const QString& output, const QString& keptAs);

// What JobFailure::BoxesEmpty names: the boxes by their captions, in quotes, and the rows of the
// archive's list that have no file name (numbered from 1).
QString emptyBoxes(const QStringList& captions, const QList<int>& rowsWithoutName = {});

// Added to the sentence of a failure after which the start button (its caption) stays hidden: it
// comes back only when the program is started again, as the screen is never reset.
QString startButtonGone(const QString& startButton);

// The about screen's address line, when its README is not there or the desktop cannot open it.
QString aboutFileMissing(const QString& file);
QString aboutAddressNotOpened(const QString& address);

// The speed test's result box after a run that failed.
QString runInterrupted();

// The title row of the archive's file list.
QString fileNameColumn();
QString fileFolderColumn();

}  // namespace kavrel::messages
