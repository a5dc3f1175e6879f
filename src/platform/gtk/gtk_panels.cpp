/*
 * Shows GTK's native file choosers and answers through a callback when the user responds. A panel
 * method builds the chooser, stores it with the callback in a heap record, connects the response
 * handler and returns without waiting. The handler takes the record back, reads the choice,
 * releases the chooser and only then calls the callback. Cancelling is an answer too: an empty
 * list from the open panel, no destination from the save panel.
 */
#include "platform/gtk/gtk_panels.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/glib_ptr.h"
#include "platform/gtk/gtk_kernel_view.h"
#include "platform/panels.h"

namespace kiv::gtk {
namespace {

// Gives null for a view of another class or one not placed in a window. The toplevel check is
// needed because GTK returns the topmost ancestor even when that is no window.
GtkWindow* windowOf(const std::shared_ptr<platform::WebView>& view) {
    auto* kernelView = dynamic_cast<GtkKernelView*>(view.get());
    if (!kernelView) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(kernelView->widget());
    return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// "epub" becomes "*.[eE][pP][uU][bB]": GTK 3 matches patterns with case, the panels must not.
std::string caseInsensitivePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        char lower = g_ascii_tolower(c);
        char upper = g_ascii_toupper(c);
        // Digits and other characters without case stay as they are, so "7z" becomes "*.7[zZ]".
        if (lower == upper) {
            pattern.push_back(c);
        } else {
            pattern.append({'[', lower, upper, ']'});
        }
    }
    return pattern;
}

// Expects types in lower case without a dot: "Book.EPUB" is looked up as "epub". Only the last
// extension counts, so "a.tar.gz" is a "gz".
bool hasType(const std::string& path, const std::vector<std::string>& types) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return false;
    GCharPtr lower(g_ascii_strdown(extension.c_str() + 1, -1));
    return std::find(types.begin(), types.end(), lower.get()) != types.end();
}

// The typed location bypasses the filter and can name anything: only what the options allow
// is handed on.
bool isAllowed(const std::string& path, const platform::OpenPanelOptions& options) {
    std::error_code error;
    // The error_code form does not throw; a path that cannot be examined is treated as a file and
    // judged by its extension.
    if (std::filesystem::is_directory(path, error)) return options.canChooseDirectories;
    return options.canChooseFiles && (options.fileTypes.empty() || hasType(path, options.fileTypes));
}

GtkFileChooserNative* newChooser(const std::shared_ptr<platform::WebView>& parent, const char* title,
                                 GtkFileChooserAction action, const char* accept) {
    GtkWindow* window = windowOf(parent);
    if (window) gtk_window_present(window);  // the application comes to the front first
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, window, action, accept, "取消");
    // Without a parent window there is nothing to be modal to, so the chooser stands alone.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), window != nullptr);
    return chooser;
}

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
        // The caller owns both the list and its strings: each name is freed here as it is copied,
        // and g_slist_free below releases only the list nodes.
        GCharPtr name(static_cast<gchar*>(item->data));
        paths.emplace_back(name.get());
    }
    g_slist_free(names);
    return paths;
}

// Keeps what the response handler needs after runOpenPanel has returned. The options are a copy,
// since the caller's may be gone by then.
struct PendingOpen {
    GtkFileChooserNative* chooser;
    platform::OpenPanelOptions options;
    platform::OpenPanelDone done;
};

void onOpenResponse(GtkNativeDialog*, gint response, gpointer data) {
    // Takes ownership of the record, so it is freed when the handler returns. This relies on the
    // handler running once for each chooser.
    std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        for (auto& path : chosenPaths(GTK_FILE_CHOOSER(pending->chooser))) {
            if (isAllowed(path, pending->options)) paths.push_back(std::move(path));
        }
    }
    // The paths were read before this, as the chooser may go with its last reference; GObject
    // keeps it alive until the signal emission ends.
    g_object_unref(pending->chooser);
    pending->done(std::move(paths));
}

struct PendingSave {
    GtkFileChooserNative* chooser;
    platform::SavePanelDone done;
};

void onSaveResponse(GtkNativeDialog*, gint response, gpointer data) {
    std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
    std::optional<std::string> destination;
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pending->chooser)));
        // An accepted choice without a local file name gives null and is answered like a cancel.
        if (name) destination = name.get();
    }
    g_object_unref(pending->chooser);
    pending->done(std::move(destination));
}

class GtkPanels final : public platform::Panels {
public:
    void runOpenPanel(const std::shared_ptr<platform::WebView>& parent, const platform::OpenPanelOptions& options,
                      platform::OpenPanelDone done) override {
        // Folder mode is used only when files are excluded; with both allowed the chooser opens in
        // file mode.
        const bool folders = options.canChooseDirectories && !options.canChooseFiles;
        // GTK's chooser has no message line: the message is its title.
        GtkFileChooserNative* chooser = newChooser(
            parent, options.message.empty() ? "打开" : options.message.c_str(),
            folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, folders ? "选择" : "打开");
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.allowsMultipleSelection);
        if (!options.fileTypes.empty() || !options.canChooseFiles) {
            // With no file allowed the filter stays empty and shows only folders.
            GtkFileFilter* filter = gtk_file_filter_new();
            std::string name;
            // Types "epub" and "pdf" add two patterns and name the filter "epub, pdf". When only
            // folders may be chosen, the loop runs over an empty list.
            for (const auto& type : options.canChooseFiles ? options.fileTypes : std::vector<std::string>{}) {
                gtk_file_filter_add_pattern(filter, caseInsensitivePattern(type).c_str());
                name += (name.empty() ? "" : ", ") + type;
            }
            gtk_file_filter_set_name(filter, name.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // the chooser takes the reference
        }
        // From here the record belongs to onOpenResponse, which deletes it.
        auto* pending = new PendingOpen{chooser, options, std::move(done)};
        g_signal_connect(chooser, "response", G_CALLBACK(onOpenResponse), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    void runSavePanel(const std::shared_ptr<platform::WebView>& parent, const platform::SavePanelOptions& options,
                      platform::SavePanelDone done) override {
        GtkFileChooserNative* chooser = newChooser(parent, "存储", GTK_FILE_CHOOSER_ACTION_SAVE, "存储");
        // GTK itself asks before accepting the name of an existing file, so the callback receives
        // a destination the user has already confirmed.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), options.suggestedName.c_str());
        auto* pending = new PendingSave{chooser, std::move(done)};
        g_signal_connect(chooser, "response", G_CALLBACK(onSaveResponse), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }
};

}  // namespace

// Must run before panels are asked for through platform::Panels, as this is what puts the GTK
// versions in place.
void installGtkPanels() { platform::setPanels(std::make_shared<GtkPanels>()); }

}  // namespace kiv::gtk
