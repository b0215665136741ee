#include "icon_gtk.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "pages.hpp"

namespace app::platform {

namespace {

// One drawing of the logo at size x size, or null.
GdkPixbuf* draw_logo(std::string_view svg, int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (!loader) return nullptr;
  gdk_pixbuf_loader_set_size(loader, size, size);
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr);
  // Closed in any case: an unclosed loader complains when it is freed.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

bool install_window_icon() {
  auto svg = page("assets/logo.svg");
  if (!svg) return false;
  GList* icons = nullptr;
  for (int size : kIconSizes) {
    if (GdkPixbuf* pixbuf = draw_logo(*svg, size)) icons = g_list_append(icons, pixbuf);
  }
  if (!icons) {
    std::fprintf(stderr, "The application icon could not be drawn.\n");
    return false;
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  return true;
}

}  // namespace app::platform
