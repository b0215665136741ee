#pragma once
// The output windows' extra operations over GTK: visible on every workspace, a close from the
// window manager refused, brought back from minimised or show desktop, watched for what the
// window manager does to them; the primary monitor, and monitors coming and going. The shell calls install_output_ops once while
// it fills the Host.
#include "../host.hpp"

namespace app::platform {

void install_output_ops(Host& host);

}  // namespace app::platform
