#pragma once

#include <QUrl>
#include <QWidget>
#include <memory>

namespace Ui {
class TForm2;
}

namespace kavrel {

// The about screen: nine lines in a list, closed with the title-bar button. The main screen
// shows it modally, the task screens modelessly. Clicking a line selects it; activating the line
// with the address (a double click, or Enter) opens the address.
// Its one control (ui_): ListBox1, the nine lines.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // The address the about text names, as the desktop opens it: a web address as it is, a file
    // name (the README.txt beside the Windows program) as that file in the program's folder.
    static QUrl websiteAddress();

private:
    std::unique_ptr<Ui::TForm2> ui_;  // the controls of the design
};

extern TForm2* Form2;

}  // namespace kavrel
