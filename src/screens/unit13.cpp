#include "screens/unit13.h"

namespace kavrel {

TForm13* Form13 = nullptr;

TForm13::TForm13(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    setUpFrame();
}

}  // namespace kavrel
