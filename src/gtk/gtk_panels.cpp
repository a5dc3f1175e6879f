/*
 * Provides the open, save and notice panels on top of the GTK file chooser and message dialog.
 * Each call brings the window of the requesting view to the front, runs the dialog with it as
 * parent, and hands the outcome to the caller's callback, reducing a cancelled chooser to an empty
 * result.
 */
#include "gtk/gtk_panels.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/glib_ptr.h"
#include "gtk/gtk_dialogs.h"
#include "gtk/gtk_file_chooser.h"
#include "gtk/gtk_kernel_view.h"
#include "platform/panels.h"

namespace kiv::gtk {
namespace {

// Gives null for a view of another type or one not yet placed in a window. gtk_widget_get_toplevel
// returns the topmost ancestor even when that is no window, hence the checks.
GtkWindow* windowOf(const std::shared_ptr<platform::WebView>& view) {
    auto* kernelView = dynamic_cast<GtkKernelView*>(view.get());
    if (!kernelView) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(kernelView->widget());
    return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// The application comes to the front first.
GtkWindow* presentedWindowOf(const std::shared_ptr<platform::WebView>& view) {
    GtkWindow* window = windowOf(view);
    if (window) gtk_window_present(window);
    return window;
}

bool hasType(const std::string& path, const std::vector<std::string>& types) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return false;
    // Skips the dot and lowers the case, so "Photo.PNG" is looked up as "png". The entries in
    // types must be lower-case and without a dot to match. A name like ".bashrc" counts as having
    // no extension.
    GCharPtr lower(g_ascii_strdown(extension.c_str() + 1, -1));
    return std::find(types.begin(), types.end(), lower.get()) != types.end();
}

// The typed location bypasses the filter and can name anything: only what the options allow
// is handed on.
bool isAllowed(const std::string& path, const platform::OpenPanelOptions& options) {
    // With the error code, a path that cannot be examined raises no exception; it counts as not
    // being a directory and is judged as a file.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return options.canChooseDirectories;
    return options.canChooseFiles && (options.fileTypes.empty() || hasType(path, options.fileTypes));
}

class GtkPanels final : public platform::Panels {
public:
    void runOpenPanel(const std::shared_ptr<platform::WebView>& parent, const platform::OpenPanelOptions& options,
                      platform::OpenPanelDone done) override {
        // The folder chooser is used only when files are excluded. If both are allowed, the
        // ordinary open chooser runs and isAllowed accepts either kind.
        const bool folders = options.canChooseDirectories && !options.canChooseFiles;
        FileChooserSpec spec{
            .parent = presentedWindowOf(parent),
            .action = folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
            // GTK's chooser has no message line: the message is its title.
            .title = options.message.empty() ? "打开" : options.message,
            .accept = folders ? "选择" : "打开",
            .multiple = options.allowsMultipleSelection,
        };
        if (!options.canChooseFiles) {
            spec.fileTypes.emplace();  // no file allowed: an empty filter shows only folders
        } else if (!options.fileTypes.empty()) {
            spec.fileTypes = options.fileTypes;
        }
        // The options are captured by value because the answer may come after this method has
        // returned. The caller gets an empty list both on cancel and when isAllowed rejects every
        // path.
        runFileChooser(spec, [options, done = std::move(done)](std::optional<std::vector<std::string>> chosen) {
            std::vector<std::string> paths;
            for (auto& path : std::move(chosen).value_or(std::vector<std::string>{})) {
                if (isAllowed(path, options)) paths.push_back(std::move(path));
            }
            done(std::move(paths));
        });
    }

    void runSavePanel(const std::shared_ptr<platform::WebView>& parent, const platform::SavePanelOptions& options,
                      platform::SavePanelDone done) override {
        FileChooserSpec spec{
            .parent = presentedWindowOf(parent),
            .action = GTK_FILE_CHOOSER_ACTION_SAVE,
            .title = "存储",
            .accept = "存储",
            .suggestedName = options.suggestedName,
        };
        // A save names one file, so only the first path is used; cancelling gives nullopt.
        runFileChooser(spec, [done = std::move(done)](std::optional<std::vector<std::string>> chosen) {
            done(chosen && !chosen->empty() ? std::optional<std::string>(chosen->front()) : std::nullopt);
        });
    }

    // Nothing is reported back: the dialog's result is ignored, so the caller cannot tell when the
    // notice was dismissed.
    void showNotice(const std::shared_ptr<platform::WebView>& parent, const std::string& text) override {
        showMessageDialog(GTK_APPLICATION(g_application_get_default()), {.text = text, .buttons = {"好"}},
                          presentedWindowOf(parent), [](const platform::MessageDialogResult&) {});
    }
};

}  // namespace

void installGtkPanels() { platform::setPanels(std::make_shared<GtkPanels>()); }

}  // namespace kiv::gtk
