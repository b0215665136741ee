/*
 * Shows the native GTK open or save dialog and turns its outcome into an optional path. An answer
 * set in advance is taken first and bypasses GTK; otherwise the dialog is built, given its
 * filters, run until the user responds and released. An empty result stands for a dismissal.
 */
#include "platform/shell_gtk.hpp"

namespace app::platform {

namespace fs = std::filesystem;

namespace {

// Extensions come without a dot: "png" becomes the glob "*.png".
std::vector<std::string> patterns(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const auto& e : extensions) out.push_back("*." + e);
  return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<Host::FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& p : patterns(f.extensions)) gtk_file_filter_add_pattern(filter, p.c_str());
    // The chooser takes over the filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

}  // namespace

std::optional<fs::path> run_chooser(GtkFileChooserAction action, const std::string& parent, const std::string& title,
                                    const std::string& suggested, const std::vector<Host::FileFilter>& filters) {
  // A window test has said what this dialog answers; no dialog is shown then.
  if (auto answer = take_dialog_answer()) return *answer;
  Window* owner = find(parent);
  // An unknown or offscreen parent gives no transient window, and the dialog is then not modal.
  GtkWindow* transient = owner && !GTK_IS_OFFSCREEN_WINDOW(owner->window) ? GTK_WINDOW(owner->window) : nullptr;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), transient, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), transient != nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  add_filters(chooser, filters);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!suggested.empty()) gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  }
  std::optional<fs::path> chosen;
  // This spins a nested main loop, so other main-thread work can run while the dialog is open.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Only a local file counts; anything else is a dismissed dialog.
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = fs::path(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return chosen;
}

}  // namespace app::platform
