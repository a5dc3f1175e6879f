// Message dialogs and file choosers answer exactly once, also when their window goes first,
// and leave nothing alive behind them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "gtk/gtk_dialogs.h"
#include "gtk/gtk_file_chooser.h"
#include "support/test_support.h"

namespace kiv::gtk {
namespace {

// Drives real GTK dialogs on a display and counts how often their callbacks answer. Each test
// starts with a visible parent window, opens a dialog over it, and finds that dialog among the
// toplevels. It then either sends a response or destroys the parent, and pumps the main loop until
// the answer arrives. The parent and dialog pointers are shared by the helpers and turn null once
// their widgets are gone, which is how the tests see that nothing outlived its window.
class GtkDialogsTest : public ::testing::Test {
protected:
    // Unlike gtk_init, the check variant returns false without a display instead of ending the
    // process.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override { openParent(); }
    void TearDown() override {
        // Null when the test has already destroyed the window itself.
        if (parent) gtk_widget_destroy(parent);
        test::pumpFor(std::chrono::milliseconds(20));
    }

    // The shown toplevel of that type other than the parent; none if there is none.
    GtkWidget* shown(GType type) const {
        GtkWidget* found = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* w = all; w; w = w->next)
            if (w->data != parent && G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                found = GTK_WIDGET(w->data);
        // Frees the list alone; the widgets in it belong to GTK. With several matches the last one
        // is returned.
        g_list_free(all);
        return found;
    }

    // Waits for the dialog of that type and keeps a weak pointer to it, cleared once it is finalized.
    void awaitDialog(GType type) {
        // A failed ASSERT returns from this helper only, so callers that go on to use the dialog
        // check it again.
        ASSERT_TRUE(test::pumpUntil([&] { return shown(type) != nullptr; })) << g_type_name(type) << " never showed";
        dialog = shown(type);
        // GObject writes null into the member itself on finalization, so the fixture must stay in
        // place while the dialog lives.
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    }

    void openParent() {
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(parent);
    }

    void destroyParent() {
        gtk_widget_destroy(parent);
        // Keeps TearDown from destroying the window twice and tells the chooser test to open a new
        // one.
        parent = nullptr;
    }

    GtkWidget* parent = nullptr;
    GtkWidget* dialog = nullptr;
};

platform::MessageDialogSpec promptSpec() {
    platform::MessageDialogSpec spec;
    spec.title = "岚卷";
    spec.text = "名字？";
    spec.buttons = {"确定", "取消"};
    // The test never edits the field, so this first text is what must come back in the answer.
    spec.textField = platform::TextFieldSpec{"默认", 280, 24};
    return spec;
}

TEST_F(GtkDialogsTest, AMessageDialogAnswersOnceWithTheButtonAndTheField) {
    std::vector<platform::MessageDialogResult> answers;
    showMessageDialog(nullptr, promptSpec(), GTK_WINDOW(parent),
                      [&](const platform::MessageDialogResult& result) { answers.push_back(result); });
    awaitDialog(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_TRUE(dialog);
    // The response id is the button's index, so 0 is "确定" and is expected back as button 0.
    gtk_dialog_response(GTK_DIALOG(dialog), 0);
    ASSERT_TRUE(test::pumpUntil([&] { return !answers.empty(); }));
    EXPECT_TRUE(test::pumpUntil([&] { return dialog == nullptr; })) << "the answered dialog is still alive";
    // Destroying the parent after the answer, then pumping a while longer, gives a wrong second
    // answer the chance to show up.
    destroyParent();
    test::pumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].button, 0);
    EXPECT_EQ(answers[0].fieldText, "默认");
}

TEST_F(GtkDialogsTest, AMessageDialogWhoseWindowGoesFirstAnswersWithNoButton) {
    std::vector<platform::MessageDialogResult> answers;
    showMessageDialog(nullptr, promptSpec(), GTK_WINDOW(parent),
                      [&](const platform::MessageDialogResult& result) { answers.push_back(result); });
    awaitDialog(GTK_TYPE_MESSAGE_DIALOG);
    destroyParent();
    ASSERT_TRUE(test::pumpUntil([&] { return !answers.empty(); })) << "the page would wait for ever";
    test::pumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(answers.size(), 1u);
    // -1 cannot be confused with an index into the buttons, where 0 is the first.
    EXPECT_EQ(answers[0].button, -1);
    EXPECT_EQ(dialog, nullptr) << "the dialog outlived its window";
}

TEST_F(GtkDialogsTest, AChooserAnswersOnceWithThePathsOrNoneWhenItsWindowGoesFirst) {
    test::TempDir folder;
    const std::string book = folder.write("书.epub", "EPUB");
    struct Case {
        const char* name;
        bool accept;  // else the parent window is destroyed while the chooser is open
        // Nullopt means no choice was made, which differs from an empty list of paths.
        std::optional<std::vector<std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"accepted", true, std::vector<std::string>{book}},
        {"window gone", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the window from SetUp; each case ends with it destroyed, so the next
        // needs its own.
        if (!parent) openParent();
        std::vector<std::optional<std::vector<std::string>>> answers;
        runFileChooser({.parent = GTK_WINDOW(parent), .title = "打开", .accept = "打开"},
                       [&](std::optional<std::vector<std::string>> chosen) { answers.push_back(std::move(chosen)); });
        awaitDialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
        ASSERT_TRUE(dialog);
        if (c.accept) {
            ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), book.c_str()));
            // The chooser takes up a selection asynchronously, so accepting before it reports a
            // filename could answer without the book.
            ASSERT_TRUE(test::pumpUntil([&] {
                GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                bool selected = names != nullptr;
                // The caller owns both the list and its strings, and this runs on every poll.
                g_slist_free_full(names, g_free);
                return selected;
            }));
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        } else {
            destroyParent();
        }
        ASSERT_TRUE(test::pumpUntil([&] { return !answers.empty(); })) << "never answered";
        // Also has to hold before the next case, which reuses the same pointer for its own
        // chooser.
        EXPECT_TRUE(test::pumpUntil([&] { return dialog == nullptr; })) << "the chooser is still alive";
        // Still open only in the accepted case, where its destruction must not bring a second
        // answer.
        if (parent) destroyParent();
        test::pumpFor(std::chrono::milliseconds(50));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.expected);
    }
}

}  // namespace
}  // namespace kiv::gtk
