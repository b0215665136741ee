#pragma once
// The console's two windows: the splash that plays while the console starts, and the console
// "main" itself. Set-up makes both; "run-bootstrap" and a closed splash make "main" when it is
// still missing.
//
// Threads: any thread; the host posts the window work to the main thread.
#include "core/host.hpp"

namespace app {

// "main" (hidden, "index.html?bootstrap=1"); an existing "main" is kept as it is.
Done create_main(Host& host);
// "splash" (visible, "splash.html"); always a new window.
Done create_splash(Host& host);

}  // namespace app
