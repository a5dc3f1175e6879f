#include "platform/running_instance.h"

#include <gio/gio.h>

#include <cstdlib>

#include "common/glib_ptr.h"

namespace kiv::platform {
namespace {

// "com.vadiruzoz.Lanjuan" → "/com/vadiruzoz/Lanjuan", as GApplication names its object.
std::string objectPathOf(const std::string& appId) {
    std::string path = "/" + appId;
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

// What the toolkit of the running instance needs to raise its window for this start.
GVariant* platformData() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    for (auto [variable, key] : {std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"},
                                 std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"}}) {
        const char* value = std::getenv(variable);
        if (value && g_utf8_validate(value, -1, nullptr)) g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value));
    }
    return g_variant_builder_end(&builder);
}

}  // namespace

std::optional<int> handOffToRunningInstance(const std::string& appId, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') return std::nullopt;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return std::nullopt;

    GVariant* parameters;
    const char* method;
    if (argc > 1) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
        for (int i = 1; i < argc; ++i) {
            GObjectPtr<GFile> file(g_file_new_for_commandline_arg(argv[i]));
            GCharPtr uri(g_file_get_uri(file.get()));
            g_variant_builder_add(&uris, "s", uri.get());
        }
        parameters = g_variant_new("(as@a{sv})", &uris, platformData());
        method = "Open";
    } else {
        parameters = g_variant_new("(@a{sv})", platformData());
        method = "Activate";
    }
    GError* rawError = nullptr;
    // No auto-start: when nothing runs, this process starts the app itself.
    GVariant* answer = g_dbus_connection_call_sync(bus.get(), appId.c_str(), objectPathOf(appId).c_str(),
                                                   "org.freedesktop.Application", method, parameters, nullptr,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &rawError);
    GErrorPtr error(rawError);
    if (!answer) return std::nullopt;  // not running, or it failed to answer: the full start decides
    g_variant_unref(answer);
    return EXIT_SUCCESS;
}

}  // namespace kiv::platform
