/*
 * Turns menu descriptions into GMenu models backed by application actions. Each titled item gets
 * an action named after its position, and that name ties together the menu entry, its accelerator
 * and the callback. installMenuBar builds every menu this way and hands the finished models to the
 * application.
 */
#include "gtk/gtk_menu_bar.h"

#include <string>

#include "common/glib_ptr.h"

namespace kiv::gtk {
namespace {

// "q" is Ctrl+Q; an upper-case letter adds Shift ("Z" is Ctrl+Shift+Z).
std::string accelerator(const std::string& key) {
    // "Z" becomes "<Primary><Shift>z", while a longer key such as "F5" passes through unchanged as
    // "<Primary>F5".
    if (key.size() == 1 && g_ascii_isupper(key[0]))
        return "<Primary><Shift>" + std::string(1, g_ascii_tolower(key[0]));
    return "<Primary>" + key;
}

void onActivate(GSimpleAction*, GVariant*, gpointer item) {
    const auto* menuItem = static_cast<const platform::MenuItem*>(item);
    if (menuItem->action) menuItem->action();
}

// Separators split a menu into GMenu sections.
GMenu* buildMenu(GtkApplication* app, const platform::Menu& menu, int menuIndex) {
    GMenu* result = g_menu_new();
    GObjectPtr<GMenu> section(g_menu_new());
    // Empty sections are skipped, so leading, trailing or doubled separators leave no trace.
    auto closeSection = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(result, nullptr, G_MENU_MODEL(section.get()));
        section.reset(g_menu_new());
    };
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const auto& item = menu.items[i];
        if (item.title.empty()) {
            closeSection();
            continue;
        }
        // The third entry of the first menu is "menu-0-2", used as "app.menu-0-2" in the menu.
        // Separators count in the index, which keeps names unique.
        std::string name = "menu-" + std::to_string(menuIndex) + "-" + std::to_string(i);
        GObjectPtr<GSimpleAction> action(g_simple_action_new(name.c_str(), nullptr));
        // The handler gets the address of the item inside the caller's vector, not a copy, so that
        // vector must not be changed or moved from while the actions exist.
        g_signal_connect(action.get(), "activate", G_CALLBACK(onActivate), const_cast<platform::MenuItem*>(&item));
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
        std::string detailed = "app." + name;
        g_menu_append(section.get(), item.title.c_str(), detailed.c_str());
        if (!item.key.empty()) {
            std::string accel = accelerator(item.key);
            const char* accels[] = {accel.c_str(), nullptr};
            gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
        }
    }
    closeSection();
    return result;
}

}  // namespace

void installMenuBar(GtkApplication* app, const std::vector<platform::Menu>& menus) {
    GObjectPtr<GMenu> bar(g_menu_new());
    for (size_t i = 0; i < menus.size(); ++i) {
        GObjectPtr<GMenu> menu(buildMenu(app, menus[i], static_cast<int>(i)));
        // The application has a single application menu, so with several untitled menus the last
        // one stays.
        if (menus[i].title.empty()) {
            // The untitled menu is the application menu; where the desktop shows no application
            // menu, GTK puts it first in the menu bar under the application's name.
            gtk_application_set_app_menu(app, G_MENU_MODEL(menu.get()));
        } else {
            g_menu_append_submenu(bar.get(), menus[i].title.c_str(), G_MENU_MODEL(menu.get()));
        }
    }
    gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

}  // namespace kiv::gtk
