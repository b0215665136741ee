#pragma once
// The application's icon on every window: the embedded logo (assets/logo.svg) drawn at the
// sizes window managers and task bars ask for.
#include <vector>

namespace app::platform {

// The sizes, in pixels, the icon is drawn at.
inline const std::vector<int> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

// Draws the logo at every size and makes it the default icon of the windows created from now
// on. Main thread, after the toolkit is up; false (and no icon) when the logo cannot be drawn.
bool install_window_icon();

}  // namespace app::platform
