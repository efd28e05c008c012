#include "screens/Seams.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kavrel {
namespace {

std::optional<QString> chosenOrNothing(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path;
}

Seams productionSeams() {
    Seams production;
    production.openFile = [](QWidget* parent) {
        return chosenOrNothing(QFileDialog::getOpenFileName(parent));
    };
    production.selectFolder = [](QWidget* parent) {
        return chosenOrNothing(QFileDialog::getExistingDirectory(
            parent, QString(), QString(), QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly));
    };
    production.setClipboardText = [](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
    };
    production.reportError = [](QWidget* parent, const QString& message) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Kavrel"), message,
                        QMessageBox::NoButton, parent);
        QPushButton* goOn = box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
        QPushButton* end =
            box.addButton(QStringLiteral("Завершить программу"), QMessageBox::DestructiveRole);
        box.setDefaultButton(goOn);
        box.setEscapeButton(goOn);
        box.exec();
        return box.clickedButton() == end ? ErrorChoice::EndProgram : ErrorChoice::GoOn;
    };
    return production;
}

}  // namespace

Seams& seams() {
    static Seams current = productionSeams();
    return current;
}

void restoreProductionSeams() { seams() = productionSeams(); }

}  // namespace kavrel
