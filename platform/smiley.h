#pragma once

#include <QIcon>
#include <QImage>

namespace platform {

// The program's icon: a yellow smiling face with black eyes, nose and outline and a red mouth,
// drawn for 32 x 32 pixels and scaled to the size asked for.
QImage SmileyImage(int size = 32);
QIcon SmileyIcon();

}  // namespace platform
