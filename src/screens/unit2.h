#pragma once

#include <QUrl>
#include <QWidget>
#include <memory>

namespace Ui {
class TForm2;
}

class QListWidgetItem;

namespace kavrel {

// The about screen: nine lines in a list, closed with the title-bar button or Esc. The main screen
// shows it modally, the task screens modelessly. Clicking a line selects it; activating the line
// with the address (a double click, or Enter) opens the address. The lines are as high as the
// font needs and as wide as their text, so that no font size clips or overlaps them.
// Its one control (ui_): ListBox1, the nine lines.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // The address the about text names, as the desktop opens it: the web address the build was
    // given (a name without a scheme: that file in the program's folder); without one, the first
    // of seams().readmePlaces() that exists, or the first of them when none does.
    static QUrl websiteAddress();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TForm2> ui_;  // the controls of the design
    QUrl address_;                    // what the address line names

    void fitLinesToFont();
    void openAddress(QListWidgetItem* line);
    // Says on the address line why the address cannot be opened: its tooltip, what a screen reader
    // reads of the list, and (`now`) a tooltip shown at once beside the line.
    void sayAddressUnavailable(const QString& why, bool now);
};

extern TForm2* Form2;

}  // namespace kavrel
