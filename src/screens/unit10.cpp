#include "screens/unit10.h"

namespace kavrel {

TForm10* Form10 = nullptr;

TForm10::TForm10(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    setUpFrame();
}

}  // namespace kavrel
