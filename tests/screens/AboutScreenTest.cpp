// The about screen: its address is the README that came with the program, found from the
// program's folder, and it says so when that cannot be opened; its lines fit any desktop font.

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QListWidget>
#include <QToolTip>
#include <QUrl>

#include "ScreenFixture.h"
#include "kavrel_config.h"

namespace kavrel::testing_screens {
namespace {

using testing_support::TempDir;

QListWidget* aboutList() { return control<QListWidget>(Form2, "ListBox1"); }
QListWidgetItem* addressLine() { return aboutList()->item(7); }

// Presses Enter on the address line, as a double click does.
void activateAddressLine() {
    aboutList()->setCurrentRow(7);
    QTest::keyClick(aboutList(), Qt::Key_Return);
}

class AboutAddress : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (*config::kWebsite != 0) GTEST_SKIP() << "this build names a web site";
        seams().openAddress = [this](const QUrl& address) {
            opened.push_back(address);
            return desktopOpens;
        };
    }

    // The README places the program looks at, as their folders' names under the test's folder;
    // those in `present` hold a README.
    void usePlaces(std::initializer_list<const char*> folders,
                   std::initializer_list<const char*> present) {
        QStringList places;
        for (const char* folder : folders) places << readme(folder);
        for (const char* folder : present) {
            std::filesystem::create_directories(docs.path() / folder);
            testing_support::writeFile(docs.path() / folder / "README.md", std::string("# Kavrel"));
        }
        seams().readmePlaces = [places] { return places; };
        restartProgram();
    }

    QString readme(const char* folder) const {
        return nativePath(docs.path() / folder / "README.md");
    }

    TempDir docs;
    std::vector<QUrl> opened;
    bool desktopOpens = true;
};

TEST_F(AboutAddress, IsTheFirstReadmeThatIsThere) {
    usePlaces({"installed", "build", "configured"}, {"build", "configured"});
    EXPECT_EQ(addressLine()->text(),
              text("Обратная связь и инструкция на сайте ") + readme("build"));
    EXPECT_TRUE(addressLine()->toolTip().isEmpty());
    activateAddressLine();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()), QFileInfo(readme("build")));
}

TEST_F(AboutAddress, SaysSoWhenNoReadmeIsThere) {
    usePlaces({"installed", "configured"}, {});
    const QString missing = text("Инструкция не найдена: файла «%1» нет.").arg(readme("installed"));
    EXPECT_EQ(addressLine()->text(),
              text("Обратная связь и инструкция на сайте ") + readme("installed"));
    EXPECT_EQ(addressLine()->toolTip(), missing);
    EXPECT_EQ(aboutList()->accessibleDescription(), missing);
    Form2->show();
    activateAddressLine();
    EXPECT_TRUE(opened.empty()) << "nothing to hand to the desktop";
    EXPECT_EQ(QToolTip::text(), missing) << "said at once, beside the line";
    Form2->close();
}

TEST_F(AboutAddress, SaysSoWhenTheDesktopCannotOpenIt) {
    usePlaces({"installed"}, {"installed"});
    desktopOpens = false;
    Form2->show();
    activateAddressLine();
    ASSERT_EQ(opened.size(), 1u);
    const QString notOpened =
        text("Не удалось открыть «%1»: в системе нет программы, которая его открывает.")
            .arg(readme("installed"));
    EXPECT_EQ(addressLine()->toolTip(), notOpened);
    EXPECT_EQ(QToolTip::text(), notOpened);
    desktopOpens = true;  // a program for it was installed meanwhile
    activateAddressLine();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(addressLine()->toolTip().isEmpty());
    Form2->close();
}

// Where the program looks: the documentation folder beside its own (prefix/bin and
// prefix/share/doc/kavrel, wherever the prefix is), the source tree's README when it runs from its
// build tree, as this test program does, and last the folder the build installs into.
TEST_F(AboutAddress, ProgramLooksBesideItselfThenInItsSourceTree) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the Windows program has its README.txt beside it";
#endif
    restoreProductionSeams();
    const QStringList places = seams().readmePlaces();
    const QDir programFolder(QCoreApplication::applicationDirPath());
    ASSERT_GE(places.size(), 2);
    EXPECT_EQ(places[0], QDir::cleanPath(programFolder.filePath("../share/doc/kavrel/README.md")));
    const QString sourceReadme =
        QDir::cleanPath(QString::fromUtf8(KAVREL_FIXTURES) + QStringLiteral("/../../README.md"));
    EXPECT_TRUE(places.contains(sourceReadme)) << places.join(u' ').toStdString();
    restartProgram();
    // Run from the build tree, the address is the source tree's README, which is there.
    EXPECT_TRUE(addressLine()->toolTip().isEmpty()) << addressLine()->toolTip().toStdString();
    EXPECT_TRUE(addressLine()->text().endsWith(QDir::toNativeSeparators(sourceReadme)));
}

// The lines take the height and width that the desktop's font needs: none is cut or overlaps
// another, at the design's height where the font fits in it.
using AboutDesign = ScreenTest;

class AboutLines : public ScreenTest, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        ScreenTest::TearDown();
        QApplication::setFont(desktopFont_);
    }

    static void expectLinesFit() {
        QListWidget* list = aboutList();
        Form2->show();
        QCoreApplication::processEvents();
        const QFontMetrics metrics(list->font());
        for (int line = 0; line < list->count(); ++line) {
            SCOPED_TRACE(line);
            const QRect place = list->visualItemRect(list->item(line));
            EXPECT_GE(place.height(), metrics.height());
            EXPECT_GE(place.height(), 15);
            EXPECT_GT(place.width(), metrics.horizontalAdvance(list->item(line)->text()));
            if (line > 0) {
                EXPECT_GT(place.top(), list->visualItemRect(list->item(line - 1)).bottom());
            }
        }
        Form2->close();
    }

    QFont desktopFont_ = QApplication::font();
};

TEST_P(AboutLines, FitTheDesktopsFont) {
    QFont font = QApplication::font();
    font.setPointSize(GetParam());
    QApplication::setFont(font);
    restartProgram();  // the program started on this desktop
    expectLinesFit();
}

TEST_P(AboutLines, FollowTheDesktopsFontWhenItChanges) {
    QFont font = QApplication::font();
    font.setPointSize(GetParam());
    QApplication::setFont(font);  // changed while the program runs
    expectLinesFit();
}

INSTANTIATE_TEST_SUITE_P(PointSizes, AboutLines, ::testing::Values(8, 10, 14, 20),
                         [](const auto& info) { return std::to_string(info.param) + "pt"; });

TEST_F(AboutDesign, LinesKeepTheDesignsHeightWhereTheFontFits) {
    QFont font = QApplication::font();
    const QFont desktopFont = font;
    font.setPixelSize(11);
    QApplication::setFont(font);
    restartProgram();
    EXPECT_EQ(aboutList()->item(0)->sizeHint().height(), 15);
    QApplication::setFont(desktopFont);
}

}  // namespace
}  // namespace kavrel::testing_screens
