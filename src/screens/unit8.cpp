#include "screens/unit8.h"

namespace kavrel {

TForm8* Form8 = nullptr;

TForm8::TForm8(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    setUpFrame();
}

}  // namespace kavrel
