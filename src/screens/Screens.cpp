#include "screens/Screens.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include "screens/Artwork.h"
#include "screens/Modality.h"
#include "screens/unit1.h"
#include "screens/unit10.h"
#include "screens/unit11.h"
#include "screens/unit13.h"
#include "screens/unit2.h"
#include "screens/unit7.h"
#include "screens/unit8.h"
#include "screens/unit9.h"

namespace kavrel {

void createScreens() {
    // The screens name the families "Ubuntu" and "Sans"; where they are missing, as on Windows,
    // the nearest sans-serif faces stand in (Segoe UI since Vista, Tahoma before it).
    for (const char* family : {"Ubuntu", "Sans"}) {
        QFont::insertSubstitutions(QString::fromLatin1(family),
                                   {QStringLiteral("Segoe UI"), QStringLiteral("Tahoma")});
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/kavrel.png")));
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form7 = new TForm7;
    Form8 = new TForm8;
    Form9 = new TForm9;
    Form10 = new TForm10;
    Form11 = new TForm11;
    Form13 = new TForm13;

    // The windows that draw on the light artwork: the main window and the six task screens.
    for (QMainWindow* screen :
         std::initializer_list<QMainWindow*>{Form1, Form7, Form8, Form9, Form10, Form11, Form13}) {
        useArtwork(screen->centralWidget());
    }

    // Every other window is centred on the main window, and "Назад" on a task screen brings the
    // main window back.
    keepCentredOn(Form2, Form1);
    for (TaskScreen* screen :
         std::initializer_list<TaskScreen*>{Form7, Form8, Form9, Form10, Form11, Form13}) {
        keepCentredOn(screen, Form1);
        QObject::connect(screen, &TaskScreen::back, Form1, &QWidget::show);
    }
}

bool useQtRussianTexts() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder :
         {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (translator->load(QStringLiteral("qtbase_ru"), folder)) {
            return QCoreApplication::installTranslator(translator);
        }
    }
    delete translator;
    return false;
}

namespace {

template <typename Form>
void destroy(Form*& form) {
    delete form;
    form = nullptr;
}

}  // namespace

void destroyScreens() {
    destroy(Form13);
    destroy(Form11);
    destroy(Form10);
    destroy(Form9);
    destroy(Form8);
    destroy(Form7);
    destroy(Form2);
    destroy(Form1);
}

}  // namespace kavrel
