/*
 * Carries out the shell's requests with GTK 3 and WebKitGTK calls on one GtkApplication. Windows,
 * message dialogs and file choosers are passed on to helpers, while the menu list is kept in
 * menus_. Requests aimed at the key window take no window argument: they ask the application for
 * its active window when called and do nothing if there is none. Edit commands go on to that
 * window's focused widget.
 */
#include "gtk/gtk_shell_toolkit.h"

#include <webkit2/webkit2.h>

#include "gtk/gtk_dialogs.h"
#include "gtk/gtk_file_chooser.h"
#include "gtk/gtk_kernel_window.h"
#include "gtk/gtk_menu_bar.h"

namespace kiv::gtk {
namespace {

// SelectAll leaves the switch and shares the final return, so there is a result on every path.
// With no default label, the compiler can still warn about an enumerator that has no case.
const char* webEditingCommand(platform::EditCommand command) {
    switch (command) {
        case platform::EditCommand::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case platform::EditCommand::Redo: return WEBKIT_EDITING_COMMAND_REDO;
        case platform::EditCommand::Cut: return WEBKIT_EDITING_COMMAND_CUT;
        case platform::EditCommand::Copy: return WEBKIT_EDITING_COMMAND_COPY;
        case platform::EditCommand::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case platform::EditCommand::SelectAll: break;
    }
    return WEBKIT_EDITING_COMMAND_SELECT_ALL;
}

void editTextField(GtkEditable* field, platform::EditCommand command) {
    switch (command) {
        case platform::EditCommand::Cut: gtk_editable_cut_clipboard(field); break;
        case platform::EditCommand::Copy: gtk_editable_copy_clipboard(field); break;
        case platform::EditCommand::Paste: gtk_editable_paste_clipboard(field); break;
        // An end of -1 means the end of the text: in a field holding "abc" this selects positions
        // 0 to 3.
        case platform::EditCommand::SelectAll: gtk_editable_select_region(field, 0, -1); break;
        case platform::EditCommand::Undo:
        case platform::EditCommand::Redo: break;  // GTK 3 text fields keep no undo history
    }
}

}  // namespace

std::unique_ptr<platform::KernelWindow> GtkShellToolkit::createKernelWindow(const platform::WindowSpec& spec,
                                                                          const std::shared_ptr<platform::ScriptMessageSink>& bridge) {
    return std::make_unique<GtkKernelWindow>(app_, spec, bridge);
}

void GtkShellToolkit::setMenuBar(std::vector<platform::Menu> menus) {
    // Moved into the member first, so that installMenuBar gets the list that outlives this call,
    // not the parameter.
    menus_ = std::move(menus);
    installMenuBar(app_, menus_);
    // Windows already shown read the application's menus only when these settings change:
    // announcing them makes the windows pick up the new menu bar.
    GtkSettings* settings = gtk_settings_get_default();
    g_object_notify(G_OBJECT(settings), "gtk-shell-shows-app-menu");
    g_object_notify(G_OBJECT(settings), "gtk-shell-shows-menubar");
}

void GtkShellToolkit::showAboutPanel(const platform::AboutInfo& info) {
    GtkWidget* about = gtk_about_dialog_new();
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), info.name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), info.version.c_str());
    gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(about), "accessories-dictionary");
    if (GtkWindow* active = gtk_application_get_active_window(app_)) gtk_window_set_transient_for(GTK_WINDOW(about), active);
    // As a window of the application, the panel counts in visibleWindowCount while shown and can
    // itself become the active window.
    gtk_window_set_application(GTK_WINDOW(about), app_);
    // GTK keeps a top-level window until it is destroyed, so the response, which closing the
    // dialog also sends, has to destroy it.
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(about));
}

int GtkShellToolkit::visibleWindowCount() const {
    int count = 0;
    for (GList* w = gtk_application_get_windows(app_); w; w = w->next)
        if (gtk_widget_get_visible(GTK_WIDGET(w->data))) ++count;
    return count;
}

// Ends the main loop without asking the windows, unlike gtk_window_close, whose delete-event a
// handler can refuse.
void GtkShellToolkit::terminate() { g_application_quit(G_APPLICATION(app_)); }

void GtkShellToolkit::minimizeKeyWindow() {
    if (GtkWindow* active = gtk_application_get_active_window(app_)) gtk_window_iconify(active);
}

void GtkShellToolkit::closeKeyWindow() {
    if (GtkWindow* active = gtk_application_get_active_window(app_)) gtk_window_close(active);
}

void GtkShellToolkit::performEdit(platform::EditCommand command) {
    GtkWindow* active = gtk_application_get_active_window(app_);
    GtkWidget* focus = active ? gtk_window_get_focus(active) : nullptr;
    if (!focus) return;
    // A focused widget that is neither a web view nor editable, such as a button, ignores the
    // command.
    if (WEBKIT_IS_WEB_VIEW(focus))
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), webEditingCommand(command));
    else if (GTK_IS_EDITABLE(focus))
        editTextField(GTK_EDITABLE(focus), command);
}

void GtkShellToolkit::runMessageDialog(const platform::MessageDialogSpec& spec, platform::ShellWindow* sheetParent,
                                       std::function<void(const platform::MessageDialogResult&)> done) {
    // The cast gives null for a null sheetParent and for a window of another class alike; the
    // dialog then gets no parent.
    auto* parent = dynamic_cast<GtkKernelWindow*>(sheetParent);
    showMessageDialog(app_, spec, parent ? parent->gtkWindow() : nullptr, std::move(done));
}

void GtkShellToolkit::runOpenPanel(const platform::FileChooserRequest& request,
                                   std::function<void(std::optional<std::vector<std::string>>)> done) {
    runFileChooser({.parent = nullptr, .multiple = request.allowsMultiple}, std::move(done));
}

}  // namespace kiv::gtk
