// The file and folder picker.

#include <filesystem>

#include "shell/gtk/impl.h"

namespace qel::shell {
namespace {

struct Pending {
  DialogDone done;
  bool multiple = false;
};

// Lowers ASCII letters only and leaves other bytes as they are, so UTF-8 names keep their
// non-ASCII characters; "Photo.JPG" becomes "photo.jpg".
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// Owned by the GTK filter it is attached to, which deletes it through the destroy notify passed
// with it.
struct FilterData {
  std::vector<std::string> extensions;  // lower case, without the dot
};

// Matches on the display name, or on the file name when there is none. An extension matches only
// after a dot that has at least one byte before the extension: "a.jpg" and "a.tar.gz" match "jpg"
// and "tar.gz", while "jpg" alone does not. The size check keeps the dot's index in range. A "*"
// entry accepts every name.
gboolean match_extension(const GtkFileFilterInfo* info, gpointer data) {
  const auto* f = static_cast<FilterData*>(data);
  const char* name = info->display_name ? info->display_name : info->filename;
  if (!name) return FALSE;
  const std::string n = lower(name);
  for (const std::string& ext : f->extensions) {
    if (ext == "*") return TRUE;
    if (n.size() > ext.size() && n.ends_with(ext) && n[n.size() - ext.size() - 1] == '.') return TRUE;
  }
  return FALSE;
}

// Any response other than accept, such as cancel, gives no paths; an accept with nothing chosen
// gives an empty list.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  std::optional<std::vector<std::string>> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    // The list and each string in it are newly allocated, so both are freed here after the text is
    // copied.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      paths->emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  // Destroying the dialog drops this handler and deletes the Pending through its destroy notify,
  // so the callback is moved out first and `p` is not touched after the destroy.
  DialogDone done = std::move(p->done);
  p->done = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // The callback runs after the dialog is gone, so it may open another dialog.
  if (done) done(std::move(paths));
}

}  // namespace

// Returns at once; the result comes later through `done`. An unknown parent label gives a dialog
// with no parent window.
void show_dialog(Core& core, std::string_view parent_label, const DialogOptions& options, DialogDone done) {
  WindowRec* parent = impl_of(core).find(parent_label);
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The button labels are looked up in GTK's own translation domain, so they follow the user's
  // language.
  GtkWidget* dlg = gtk_file_chooser_dialog_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr, action,
      g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dlg), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // A directory opens as the current folder, an existing file is preselected, and for a path that
  // does not exist its parent folder is used when that folder exists. With "/home/u/new.txt"
  // missing and "/home/u" present, the dialog opens in "/home/u". The error_code overloads keep
  // failures from throwing.
  if (!options.default_path.empty()) {
    std::error_code ec;
    const std::filesystem::path p(options.default_path);
    if (std::filesystem::is_directory(p, ec)) gtk_file_chooser_set_current_folder(chooser, p.c_str());
    else if (std::filesystem::exists(p, ec)) gtk_file_chooser_set_filename(chooser, p.c_str());
    else if (std::filesystem::is_directory(p.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
  // Filters are added only when picking files; folder mode ignores them.
  if (!options.directory) {
    for (const DialogFilter& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      auto* data = new FilterData;
      std::string shown;
      for (const std::string& e : f.extensions) {
        std::string ext = lower(e);
        while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
        if (ext.empty()) continue;
        shown += (shown.empty() ? "*." : ", *.") + ext;
        data->extensions.push_back(std::move(ext));
      }
      // With no name given, the label is the pattern list built above, for example "*.png, *.jpg".
      const std::string name = f.name.empty() ? shown : f.name;
      gtk_file_filter_set_name(filter, name.c_str());
      // These flags make GTK fill in the file name and display name that match_extension reads.
      gtk_file_filter_add_custom(filter, static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
                                 match_extension, data, [](gpointer d) { delete static_cast<FilterData*>(d); });
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  // The Pending lives until the dialog is destroyed, when the signal's destroy notify deletes it.
  auto* pending = new Pending{std::move(done), options.multiple};
  g_signal_connect_data(dlg, "response", G_CALLBACK(on_response), pending,
                        [](gpointer d, GClosure*) { delete static_cast<Pending*>(d); }, GConnectFlags{});
  gtk_widget_show(dlg);
}

}  // namespace qel::shell
