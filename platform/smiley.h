#pragma once

#include <QIcon>
#include <QImage>

namespace platform {

// The program's icon: a 32 x 32 yellow smiling face with black eyes, nose and outline and a red
// mouth.
QImage SmileyImage();
QIcon SmileyIcon();

}  // namespace platform
