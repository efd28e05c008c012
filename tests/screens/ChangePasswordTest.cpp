// The change-password screen: its three states, kept between visits, and the record it writes.

#include <QRegularExpression>
#include <filesystem>

#include "ScreenFixture.h"
#include "access/PasswordRecord.h"
#include "kavrel_config.h"

namespace kavrel::testing_screens {
namespace {

// Drives the change-password screen through its buttons and menu item and reads the step back from
// which controls are visible. The screen moves from the old password through the new one to done,
// keeping its step from one visit to the next until the program is restarted. Each test starts
// logged in with the default password. What a change really did is judged outside the screen, by
// the stored record or by a login after a restart.
enum class Step { OldPassword, NewPassword, Done };

// Besides returning the step, this checks that exactly one of the three control groups is visible,
// so a screen showing two steps at once, or none, fails in whichever test asked.
Step stepShown() {
    const bool oldShown = shown(control(Form9, "Label2")) && shown(control(Form9, "Button1"));
    const bool newShown = shown(control(Form9, "Label3")) && shown(control(Form9, "Button3"));
    const bool doneShown = shown(control(Form9, "Label4"));
    EXPECT_EQ(int(oldShown) + int(newShown) + int(doneShown), 1);
    EXPECT_EQ(shown(control(Form9, "Edit1")), !doneShown);
    EXPECT_TRUE(shown(control(Form9, "Label1")));
    EXPECT_TRUE(shown(control(Form9, "Button2")));
    return doneShown ? Step::Done : newShown ? Step::NewPassword : Step::OldPassword;
}

class ChangePassword : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
        ASSERT_TRUE(inMenuState());
    }

    // The box is cleared first because a refused password stays in it; "5678" typed after "4321"
    // would otherwise be added to the old text.
    static void type(const QString& password) {
        auto* box = control<QLineEdit>(Form9, "Edit1");
        box->clear();
        typeInto(box, password);
    }

    static QString boxText() { return control<QLineEdit>(Form9, "Edit1")->text(); }

    // A later run of the program tries a password at its login.
    static bool nextRunAdmits(const QString& password) {
        restartProgram();
        typeAndLogIn(password);
        return inMenuState();
    }
};

TEST_F(ChangePassword, WrongOldPasswordChangesNothing) {
    visit(Form9, [] {
        EXPECT_EQ(stepShown(), Step::OldPassword);
        type("4321");
        click(Form9, "Button1");
        EXPECT_EQ(stepShown(), Step::OldPassword);
        EXPECT_EQ(boxText(), "4321");
        // The rejected text is still in the box, so the second press submits "4321" again and must
        // be refused just the same.
        click(Form9, "Button1");  // again, at once
        EXPECT_EQ(stepShown(), Step::OldPassword);
    });
    EXPECT_EQ(storedRecord(), defaultRecord());
    EXPECT_TRUE(reported.empty());
}

TEST_F(ChangePassword, StepsAreKeptBetweenVisitsAndTheNewPasswordGovernsTheNextLogin) {
    visit(Form9, [] {
        type(QString::fromUtf8(config::kDefaultPassword));
        click(Form9, "Button1");
        EXPECT_EQ(stepShown(), Step::NewPassword);
        // The accepted old password must be gone from the box, or it would be taken as the start
        // of the new one.
        EXPECT_EQ(boxText(), "");
    });
    visit(Form9, [] {
        EXPECT_EQ(stepShown(), Step::NewPassword);  // no second question for the old one
        type(text("новый пароль"));
        click(Form9, "Button3");
        EXPECT_EQ(stepShown(), Step::Done);
        EXPECT_EQ(control<QLabel>(Form9, "Label4")->text(), text("Успешно изменено"));
    });
    const QString record = storedRecord();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}[a-z]{3}$").match(record).hasMatch());
    EXPECT_TRUE(recordAdmits(record, text("новый пароль")));
    // This visit has to come before nextRunAdmits, which restarts the program and with it the
    // screen's steps.
    visit(Form9, [] { EXPECT_EQ(stepShown(), Step::Done); });

    EXPECT_FALSE(nextRunAdmits(QString::fromUtf8(config::kDefaultPassword)));
    EXPECT_TRUE(nextRunAdmits(text("новый пароль")));
}

TEST_F(ChangePassword, EmptyNewPasswordIsAPassword) {
    visit(Form9, [] {
        type(QString::fromUtf8(config::kDefaultPassword));
        click(Form9, "Button1");
        // Nothing is typed here: accepting the old password emptied the box, so Button3 submits an
        // empty text.
        click(Form9, "Button3");
        EXPECT_EQ(stepShown(), Step::Done);
    });
    EXPECT_FALSE(nextRunAdmits(QString::fromUtf8(config::kDefaultPassword)));
    EXPECT_TRUE(nextRunAdmits(""));
}

TEST_F(ChangePassword, MenuOkClicksWhicheverButtonIsShown) {
    visit(Form9, [] {
        type(QString::fromUtf8(config::kDefaultPassword));
        choose(Form9, "MenuItem1");
        EXPECT_EQ(stepShown(), Step::NewPassword);
        type("5678");
        choose(Form9, "MenuItem1");
        EXPECT_EQ(stepShown(), Step::Done);
        choose(Form9, "MenuItem1");  // nothing left to click
        EXPECT_EQ(stepShown(), Step::Done);
    });
    EXPECT_TRUE(recordAdmits(storedRecord(), "5678"));
}

TEST_F(ChangePassword, MissingRecordMatchesNoOldPassword) {
    // The record is removed after SetUp has logged in, since that login needs it.
    storeSettings()->remove("System/ZKEY/key");
    for (const char* typed : {"", "1234", "ops"}) {
        visit(Form9, [typed] {
            type(QString::fromUtf8(typed));
            click(Form9, "Button1");
            EXPECT_EQ(stepShown(), Step::OldPassword) << typed;
        });
    }
    EXPECT_EQ(storedRecord(), "");  // the check only reads
}

TEST_F(ChangePassword, UnwritableStoreReachesTheErrorReportAndKeepsTheStep) {
    visit(Form9, [this] {
        type(QString::fromUtf8(config::kDefaultPassword));
        click(Form9, "Button1");
        testing_support::writeFile(settingsFolder / "file", std::string("in the way"));
        // The old password is accepted while the store still works. Only then is the store pointed
        // at a plain file, so that the failure falls on writing the new record.
        useStore((settingsFolder / "file").string());
        type("5678");
        click(Form9, "Button3");
        // ASSERT leaves only this lambda, not the test.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(stepShown(), Step::NewPassword);
        EXPECT_EQ(boxText(), "5678");
    });
}

TEST_F(ChangePassword, DamagedStoreFileTakesTheNewRecordWithoutAReport) {
    visit(Form9, [this] {
        type(QString::fromUtf8(config::kDefaultPassword));
        click(Form9, "Button1");
        const std::filesystem::path file = storeSettings()->fileName().toStdString();
        // Overwriting the file destroys the record too, so the old password has to be accepted
        // before this.
        testing_support::writeFile(file, testing_support::randomBytes(4096));
        type("5678");
        click(Form9, "Button3");
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(reported.empty()) << reported.front().toStdString();
        EXPECT_EQ(stepShown(), Step::Done);
    });
    EXPECT_TRUE(nextRunAdmits("5678"));
}

}  // namespace
}  // namespace kavrel::testing_screens
