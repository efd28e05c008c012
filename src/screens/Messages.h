#pragma once

#include <QString>
#include <exception>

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

// The speed test's result box after a run that failed.
QString runInterrupted();

// The title row of the archive's file list.
QString fileNameColumn();
QString fileFolderColumn();

}  // namespace kavrel::messages
