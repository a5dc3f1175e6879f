#include "files/file_exchange.h"

#include <functional>

#include "bridge/kiv_bridge.h"
#include "bridge/later_reply.h"
#include "common/base64.h"
#include "common/file_name_text.h"
#include "common/json.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/url.h"
#include "common/work_pool.h"
#include "files/browser_window_helper.h"
#include "files/file_exchange_files.h"
#include "platform/desktop.h"
#include "platform/panels.h"

namespace kiv {
namespace {

using platform::OpenPanelOptions;

const std::vector<std::string> kBookFileTypes = {"txt",  "epub", "pdf",      "mobi", "azw3", "azw",
                                                 "docx", "md",   "markdown", "html", "htm"};

OpenPanelOptions pathPanelOptions(const std::string& kind) {
    OpenPanelOptions options;
    options.canChooseFiles = false;
    if (kind == "dir" || kind == "dlDir") {
        options.canChooseDirectories = true;
    } else if (kind == "exe") {
        options.canChooseFiles = true;
    } else if (kind == "zip") {
        options.canChooseFiles = true;
        options.fileTypes = {"zip"};
    } else if (kind == "audio") {
        options.canChooseFiles = true;
        options.fileTypes = {"wav", "wave"};
    }
    return options;
}

std::string unusablePathText(const std::string& path) {
    return "无法使用“" + fileNameText(path) + "”：它的路径里有不是 UTF-8 文字的名称。请把它或它所在的文件夹改名后再选。";
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Panels open from the main queue, never inside the message handler, and only while the
// bridge lives; with no panel provider (headless) the panel counts as cancelled.
void onMainWithBridge(std::weak_ptr<KivBridge> weak,
                      std::function<void(KivBridge&, const std::shared_ptr<platform::Panels>&)> work) {
    runOnMain([weak = std::move(weak), work = std::move(work)] {
        if (auto bridge = weak.lock()) work(*bridge, platform::panels());
    });
}

void pickFiles(const std::weak_ptr<KivBridge>& weak) {
    onMainWithBridge(weak, [weak](KivBridge& bridge, const std::shared_ptr<platform::Panels>& panels) {
        if (!panels) return;
        OpenPanelOptions options;
        options.allowsMultipleSelection = true;
        options.fileTypes = kBookFileTypes;
        panels->runOpenPanel(bridge.webView(), options, [weak](std::vector<std::string> chosen) {
            if (chosen.empty() || weak.expired()) return;
            // Books can be large: they are copied on the blocking pool, and the page hears of
            // them once all are in place.
            runBlocking(
                [weak, chosen = std::move(chosen), folder = paths::importDir(), seconds = secondsSince1970()] {
                    KivBridge::notifyJS(weak, filesPickedScript(importFiles(chosen, folder, seconds)));
                },
                Priority::UserInitiated);
        });
    });
}

void saveFile(std::weak_ptr<KivBridge> weak, std::optional<std::string> id, std::string name, std::string base64) {
    onMainWithBridge(weak, [weak, id, name = std::move(name), base64 = std::move(base64)](
                               KivBridge& bridge, const std::shared_ptr<platform::Panels>& panels) {
        if (!panels) {
            bridge.reply(id, false, "已取消");
            return;
        }
        panels->runSavePanel(bridge.webView(), {name}, [weak, id, base64](std::optional<std::string> destination) mutable {
            auto bridge = weak.lock();
            if (!bridge) return;
            if (!destination) {
                bridge->reply(id, false, "已取消");
                return;
            }
            // An export can be large: decoding and writing it happen on the blocking pool. The
            // user chose where it goes, so it is written even if the window closes meanwhile.
            runBlocking(
                [weak, id, base64 = std::move(base64), destination = std::move(*destination)] {
                    auto answer = [&](bool ok, const std::string& text) { KivBridge::replyTo(weak, id, ok, text); };
                    auto bytes = decodeBase64Strict(base64);
                    if (!bytes) {
                        answer(false, "数据解码失败");
                    } else if (auto failure = writeExportedFile(destination, *bytes)) {
                        answer(false, *failure);
                    } else {
                        // The page only shows where the file went: a name in another encoding
                        // is shown as text rather than lost.
                        answer(true, fileNameText(destination));
                    }
                },
                Priority::UserInitiated);
        });
    });
}

void pickPath(const std::weak_ptr<KivBridge>& weak, const std::optional<std::string>& id, std::string kind) {
    onMainWithBridge(weak, [weak, id, kind = std::move(kind)](KivBridge& bridge,
                                                              const std::shared_ptr<platform::Panels>& panels) {
        if (panels) {
            panels->runOpenPanel(bridge.webView(), pathPanelOptions(kind), [weak, kind](std::vector<std::string> chosen) {
                auto bridge = weak.lock();
                if (!bridge || chosen.empty()) return;
                std::string path = withoutTrailingSlash(chosen.front());
                if (isUtf8(path)) {
                    bridge->notifyJS(pathPickedScript(kind, path));
                } else if (auto panels = platform::panels()) {
                    // The page hands a path back to the shell later; text that is not the path
                    // would fail there, far from this choice.
                    panels->showNotice(bridge->webView(), unusablePathText(path));
                }
            });
        }
        bridge.reply(id, true, true);
    });
}

// Only web and mail addresses go to the desktop: a page must not make it open local files or
// start handlers of other schemes.
void openURL(const nlohmann::json& args) {
    auto found = args.find("url");
    if (found == args.end() || !found->is_string()) return;
    const auto& url = found->get_ref<const std::string&>();
    auto parsed = parseUrlStrict(url);
    if (!parsed || parsed->scheme.empty()) return;  // a bare path names no address to open
    if (!platform::isWebOrMailScheme(parsed->scheme)) {
        logLine("[KivApp] openURL refused an address with the scheme \"" + parsed->scheme + "\"");
        return;
    }
    platform::openWithDesktop(url);
}

void setDownloadDir(const std::string& path) {
    if (path.empty()) {
        Settings::shared().remove(BrowserWindowHelper::kDownloadDirKey);
    } else {
        Settings::shared().set(BrowserWindowHelper::kDownloadDirKey, path);
    }
}

}  // namespace

void registerFileExchangeBridgeMethods(BridgeTable& table) {
    const RowClaims file{.group = "file"};
    table.add("pickFiles", [](const BridgeRequest& req) { pickFiles(req.bridge.weak()); }, file);
    table.add(
        "saveFile",
        [](const BridgeRequest& req) {
            saveFile(req.bridge.weak(), req.id, json::getString(req.args, "name", "export.txt"),
                     json::getString(req.args, "base64"));
        },
        file);
    table.add(
        "pickPath",
        [](const BridgeRequest& req) { pickPath(req.bridge.weak(), req.id, json::getString(req.args, "kind", "dir")); },
        file);
    table.add("openURL", [](const BridgeRequest& req) { openURL(req.args); }, file);
    table.add(
        "browserDirGet",
        [](const BridgeRequest& req) { req.bridge.reply(req.id, true, BrowserWindowHelper::downloadDir()); }, file);
    // The settings file is written through with fsync: not on the main thread.
    table.add(
        "browserDirSet",
        [](const BridgeRequest& req) {
            answerFromBlockingWork(req, [path = json::getString(req.args, "path")] {
                setDownloadDir(path);
                return Answer{true, BrowserWindowHelper::downloadDir()};
            });
        },
        file);
}

}  // namespace kiv
