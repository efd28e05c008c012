// Takes pictures of every screen from the real program: the login window, the task menu after
// logging in, the encrypt-file screen showing the key of a job it has just run, then each other
// task screen and the about screen as the task menu opens them. Run it offscreen
// (QT_QPA_PLATFORM=offscreen) through scripts/screenshots.sh, at the scale QT_SCALE_FACTOR sets:
//
//   kavrel_screenshots [--dark] OUTPUT_FOLDER
//
// --dark starts the program under a dark desktop palette, as a dark colour scheme gives it.
//
// The password store and the file it encrypts live in a temporary folder of their own, so the
// user's record is never touched and the default password logs in.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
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
#include "screens/unit10.h"
#include "screens/unit11.h"
#include "screens/unit13.h"
#include "screens/unit2.h"
#include "screens/unit7.h"
#include "screens/unit8.h"
#include "screens/unit9.h"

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

// A dark desktop palette, close to the dark schemes of GNOME and KDE.
QPalette darkScheme() {
    QPalette palette(QColor(0x30, 0x30, 0x30), QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1d, 0x1d, 0x1d));
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    return palette;
}

// Opens a task screen (or the about screen) from its task menu label, pictures it from inside its
// own showing, and leaves it as a person would.
bool pictureFromMenu(const char* label, QWidget* screen, const QDir& output, const char* name) {
    bool saved = false;
    QTimer::singleShot(0, [&] {
        saved = save(screen, output, name);
        auto* back = screen->findChild<QPushButton*>(QStringLiteral("Button2"));
        if (back != nullptr && back->isVisible()) {
            QTest::mouseClick(back, Qt::LeftButton);
        } else {
            screen->hide();
        }
    });
    QTest::mouseClick(control<QLabel>(kavrel::Form1, label), Qt::LeftButton);
    settle();
    kavrel::Form1->show();
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    const bool dark = argc == 3 && QByteArray(argv[1]) == "--dark";
    if (argc != 2 && !dark) {
        std::fprintf(stderr, "usage: kavrel_screenshots [--dark] OUTPUT_FOLDER\n");
        return 2;
    }
    if (dark) QApplication::setPalette(darkScheme());
    kavrel::useQtRussianTexts();
    const QDir output(QString::fromLocal8Bit(argv[argc - 1]));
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

    saved = pictureFromMenu("Label5", kavrel::Form8, output, "decrypt-file.png") && saved;
    saved = pictureFromMenu("Label6", kavrel::Form10, output, "encrypt-archive.png") && saved;
    saved = pictureFromMenu("Label7", kavrel::Form11, output, "decrypt-archive.png") && saved;
    saved = pictureFromMenu("Label8", kavrel::Form13, output, "speed-test.png") && saved;
    saved = pictureFromMenu("Label9", kavrel::Form9, output, "change-password.png") && saved;
    saved = pictureFromMenu("Label10", kavrel::Form2, output, "about.png") && saved;

    kavrel::destroyScreens();
    return saved ? 0 : 1;
}
