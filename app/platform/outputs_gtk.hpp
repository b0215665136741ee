#pragma once
// The output windows' extra operations over GTK: visible on every workspace, a close from the
// window manager refused, and the primary monitor. The shell calls install_output_ops once while
// it fills the Host.
#include "../host.hpp"

namespace app::platform {

void install_output_ops(Host& host);

}  // namespace app::platform
