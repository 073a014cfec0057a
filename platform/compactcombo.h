#pragma once

class QComboBox;

namespace platform {

// Gives a drop-down list a narrower arrow and less padding, so that the longest items of the
// narrow lists of the settings strip ("115200", "256000") show whole in their design width.
void UseCompactLayout(QComboBox* box);

}  // namespace platform
