// Takes the README's pictures from the real screens: the login window, the task menu after
// logging in, and the encrypt-file screen showing the key of a job it has just run. Run it
// offscreen (QT_QPA_PLATFORM=offscreen) through scripts/screenshots.sh:
//
//   kavrel_screenshots OUTPUT_FOLDER
//
// The password store and the file it encrypts live in a temporary folder of their own, so the
// user's record is never touched and the default password logs in.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "kavrel_config.h"
#include "screens/Screens.h"
#include "screens/unit1.h"
#include "screens/unit7.h"

namespace {

template <typename Control>
Control* control(QWidget* screen, const char* name) {
    auto* found = screen->findChild<Control*>(QString::fromLatin1(name));
    if (found == nullptr) {
        std::fprintf(stderr, "kavrel_screenshots: the screen has no control %s\n", name);
        std::exit(1);
    }
    return found;
}

void type(QWidget* screen, const char* box, const QString& text) {
    auto* edit = control<QLineEdit>(screen, box);
    edit->clear();
    // Key by key, as a keyboard would type it, whatever the alphabet.
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
}

void settle() {
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
}

bool save(QWidget* screen, const QDir& folder, const char* name) {
    settle();
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (screen->grab().save(path, "PNG")) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "kavrel_screenshots: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavrel_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir work;
    if (!output.exists() || !work.isValid()) {
        std::fprintf(stderr, "kavrel_screenshots: no output folder or no temporary folder\n");
        return 1;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath("settings"));

    kavrel::createScreens();
    kavrel::Form1->show();
    bool saved = save(kavrel::Form1, output, "login.png");

    type(kavrel::Form1, "Edit1", QString::fromUtf8(kavrel::config::kDefaultPassword));
    QTest::mouseClick(control<QPushButton>(kavrel::Form1, "Button1"), Qt::LeftButton);
    saved = save(kavrel::Form1, output, "menu.png") && saved;

    // The encrypt-file screen as a person leaves it after a job: boxes filled, the key shown.
    // Paths relative to the temporary folder, so that the picture is the same on every run.
    const QString folder = QString::fromUtf8("Документы");
    QFile letter(work.filePath(folder + QString::fromUtf8("/письмо.txt")));
    if (!QDir::setCurrent(work.path()) || !QDir().mkdir(folder) ||
        !letter.open(QIODevice::WriteOnly) || letter.write("Dear diary ...\n") < 0) {
        std::fprintf(stderr, "kavrel_screenshots: cannot write the file to encrypt\n");
        return 1;
    }
    letter.close();
    // The screen is modal: it is filled and pictured from inside its own event loop, then left
    // by its "Назад" button as a person would.
    QTimer::singleShot(0, [&] {
        type(kavrel::Form7, "Edit2", QDir(work.path()).relativeFilePath(letter.fileName()));
        type(kavrel::Form7, "Edit4", folder);
        type(kavrel::Form7, "Edit1", QString::fromUtf8("письмо.enc"));
        type(kavrel::Form7, "Edit3", QStringLiteral("16"));
        QTest::mouseClick(control<QPushButton>(kavrel::Form7, "Button3"), Qt::LeftButton);
        if (control<QLineEdit>(kavrel::Form7, "Edit5")->text().isEmpty()) {
            std::fprintf(stderr, "kavrel_screenshots: the encryption showed no key\n");
            saved = false;
        }
        saved = save(kavrel::Form7, output, "encrypt-file.png") && saved;
        QTest::mouseClick(control<QPushButton>(kavrel::Form7, "Button2"), Qt::LeftButton);
    });
    QTest::mouseClick(control<QLabel>(kavrel::Form1, "Label4"), Qt::LeftButton);

    kavrel::destroyScreens();
    return saved ? 0 : 1;
}
