#include "gtk/gtk_file_chooser.h"

#include <string_view>
#include <utility>

#include "common/glib_ptr.h"

namespace kiv::gtk {
namespace {

// "epub" becomes "*.[eE][pP][uU][bB]": GTK 3 matches patterns with case, the panels must not.
std::string caseInsensitivePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        char lower = g_ascii_tolower(c);
        char upper = g_ascii_toupper(c);
        if (lower == upper) {
            pattern.push_back(c);
        } else {
            pattern.append({'[', lower, upper, ']'});
        }
    }
    return pattern;
}

// Whether the file's own name (bytes) ends in "." and one of the types, without case.
gboolean hasOneOfTypes(const GtkFileFilterInfo* info, gpointer data) {
    const char* name = info->filename ? info->filename : info->display_name;
    if (!name) return FALSE;
    const std::string_view text(name);
    for (const auto& type : *static_cast<const std::vector<std::string>*>(data)) {
        if (text.size() <= type.size() + 1 || text[text.size() - type.size() - 1] != '.') continue;
        if (g_ascii_strncasecmp(text.data() + text.size() - type.size(), type.c_str(), type.size()) == 0) return TRUE;
    }
    return FALSE;
}

void addFilter(GtkFileChooser* chooser, const std::vector<std::string>& types) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (const auto& type : types) {
        gtk_file_filter_add_pattern(filter, caseInsensitivePattern(type).c_str());
        name += (name.empty() ? "" : ", ") + type;
    }
    // Patterns match the shown name, which GTK gives a suffix (" (无效的编码)") when the file's
    // name is not UTF-8: a book named in GBK would be hidden. The real name decides as well;
    // desktop portals, which take patterns only, keep those.
    gtk_file_filter_add_custom(filter, static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
                               hasOneOfTypes, new std::vector<std::string>(types),
                               [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
        GCharPtr name(static_cast<gchar*>(item->data));
        paths.emplace_back(name.get());
    }
    g_slist_free(names);
    return paths;
}

// GTK keeps no native chooser alive: this holds it while it is shown. It lives as the data of
// the chooser's response handler and goes when that handler is disconnected, which drops the
// chooser; if it goes unanswered, the caller still hears of it, as a cancel.
struct PendingChooser {
    GObjectPtr<GtkFileChooserNative> chooser;
    FileChooserDone done;

    ~PendingChooser() {
        if (done) done(std::nullopt);
    }
};

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingChooser*>(data);
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) chosen = chosenPaths(GTK_FILE_CHOOSER(dialog));
    FileChooserDone done = std::exchange(pending->done, nullptr);
    g_signal_handlers_disconnect_by_data(dialog, pending);
    done(std::move(chosen));
}

// A chooser does not answer when its window goes: it is closed and counts as cancelled.
void onParentDestroyed(GtkFileChooserNative* chooser) {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
    g_signal_handlers_disconnect_matched(chooser, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(onResponse), nullptr);
}

}  // namespace

void runFileChooser(const FileChooserSpec& spec, FileChooserDone done) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(spec.title.empty() ? nullptr : spec.title.c_str(), spec.parent, spec.action,
                                    spec.accept.empty() ? nullptr : spec.accept.c_str(),
                                    spec.accept.empty() ? nullptr : "取消");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), spec.parent != nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), spec.multiple);
    if (spec.fileTypes) addFilter(GTK_FILE_CHOOSER(chooser), *spec.fileTypes);
    if (spec.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), spec.suggestedName.c_str());
    }
    auto* pending = new PendingChooser{GObjectPtr<GtkFileChooserNative>(chooser), std::move(done)};
    g_signal_connect_data(chooser, "response", G_CALLBACK(onResponse), pending,
                          [](gpointer data, GClosure*) { delete static_cast<PendingChooser*>(data); },
                          G_CONNECT_DEFAULT);
    // Tied to the chooser: gone with it when it is answered first.
    if (spec.parent)
        g_signal_connect_object(spec.parent, "destroy", G_CALLBACK(onParentDestroyed), chooser, G_CONNECT_SWAPPED);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace kiv::gtk
