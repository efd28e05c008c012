#include "screens/unit7.h"

namespace kavrel {

TForm7* Form7 = nullptr;

TForm7::TForm7(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    setUpFrame();
}

}  // namespace kavrel
