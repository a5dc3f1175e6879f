/*
 * Shows a modal message dialog without blocking and passes its outcome to a callback. The response
 * handler owns a small heap record holding the callback and the optional text entry. An answer
 * takes the callback out of the record before the dialog is destroyed; if none came, freeing the
 * record reports an empty result.
 */
#include "gtk/gtk_dialogs.h"

#include <utility>

namespace kiv::gtk {
namespace {

// The data of the dialog's response handler, gone when the dialog is: a dialog destroyed
// unanswered (its window closed first) still answers, with no button.
struct PendingMessage {
    std::function<void(const platform::MessageDialogResult&)> done;
    GtkWidget* field = nullptr;

    ~PendingMessage() {
        if (done) done(platform::MessageDialogResult{});
    }
};

void onMessageResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingMessage*>(data);
    platform::MessageDialogResult result;
    // Button ids are indexes into spec.buttons, so the second button gives 1; GTK's own negative
    // ids, such as the one for a closed window, all become -1.
    result.button = response >= 0 ? response : -1;
    // Read before the dialog is destroyed, since the entry goes with it.
    if (pending->field) result.fieldText = gtk_entry_get_text(GTK_ENTRY(pending->field));
    // Emptied first: destroying the dialog drops this handler and its record, whose destructor
    // would otherwise answer a second time.
    auto done = std::exchange(pending->done, nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    done(result);
}

}  // namespace

void showMessageDialog(GtkApplication* app, const platform::MessageDialogSpec& spec, GtkWindow* parent,
                       std::function<void(const platform::MessageDialogResult&)> done) {
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", spec.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
    gtk_window_set_application(GTK_WINDOW(dialog), app);
    // GTK puts the affirmative, default button last: add them from the last to the first.
    for (int i = static_cast<int>(spec.buttons.size()) - 1; i >= 0; --i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), spec.buttons[static_cast<size_t>(i)].c_str(), i);
    if (!spec.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);

    auto* pending = new PendingMessage{std::move(done), nullptr};
    if (spec.textField) {
        GtkWidget* field = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(field), spec.textField->initialText.c_str());
        // Return in the entry triggers the default response, 0.
        gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
        gtk_widget_set_size_request(field, spec.textField->width, spec.textField->height);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), field, FALSE, FALSE,
                         0);
        pending->field = field;
    }
    g_signal_connect_data(dialog, "response", G_CALLBACK(onMessageResponse), pending,
                          [](gpointer data, GClosure*) { delete static_cast<PendingMessage*>(data); },
                          G_CONNECT_DEFAULT);
    gtk_widget_show_all(dialog);
    if (pending->field) gtk_widget_grab_focus(pending->field);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace kiv::gtk
