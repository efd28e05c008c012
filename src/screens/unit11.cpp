#include "screens/unit11.h"

namespace kavrel {

TForm11* Form11 = nullptr;

TForm11::TForm11(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    setUpFrame();
}

}  // namespace kavrel
