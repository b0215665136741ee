#include "core/console_windows.hpp"

#include <string>
#include <utility>

namespace app {
namespace {

constexpr Rgba kBackground{15, 23, 42, 255};

WindowOptions console_window(std::string label, std::string url) {
  WindowOptions options;
  options.label = std::move(label);
  options.url = std::move(url);
  options.width = 1400;
  options.height = 900;
  options.min_width = 1200;
  options.min_height = 700;
  options.background = kBackground;
  // Where WebKit's compositing runs on a software GL (a GPU driver it does not use), every
  // change, a level meter step or a caret blink, re-composites the whole window at a cost of a
  // core or more; drawn on the CPU only the changed part is painted again.
  options.software_drawing = true;
  return options;
}

}  // namespace

Done create_main(Host& host) {
  if (host.has_window("main")) return {};
  WindowOptions options = console_window("main", "index.html?bootstrap=1");
  options.visible = false;
  return host.create_window(options);
}

Done create_splash(Host& host) { return host.create_window(console_window("splash", "splash.html")); }

}  // namespace app
