/*
 * Measures the disk and builds the JSON that lists one item per storage category. Site data is
 * split first: rows of the local server's origin fill "books" and "webCache", rows of every other
 * origin go to "other". The remaining categories are sized straight from their folders or files.
 * The total is summed from the finished items, so it cannot disagree with them; a clear compares
 * two such totals to work out what it freed.
 */
#include <fcntl.h>

#include <string>

#include "common/paths.h"
#include "packs/kiv_assets.h"
#include "storage/folder_walk.h"
#include "storage/kiv_storage.h"

namespace kiv::KivStorage {
namespace {

using nlohmann::json;

// How many other sites the hint names before it only counts them.
constexpr size_t kLabelsShown = 4;

int64_t sizeOf(const std::vector<std::string>& paths) {
    int64_t total = 0;
    for (const std::string& path : paths) total += dirSize(path);
    return total;
}

// The pack's folders under the pack root; copies shipped with the application are not counted.
std::vector<std::string> packFolders(const char* packId) {
    std::vector<std::string> folders;
    // A pack id that is not found yields no folders, so its category measures 0 bytes.
    if (const Pack* pack = KivAssets::pack(packId))
        for (const std::string& name : pack->dirs) folders.push_back(paths::join(assetsRoot("assets"), name));
    return folders;
}

// Counts direct entries only, so an imported folder is one copy here, while the bytes shown beside
// the count cover everything below it.
size_t entryCount(const std::string& folder) {
    size_t count = 0;
    storage::FolderEntries entries(storage::openFolderAt(AT_FDCWD, folder.c_str()));
    while (entries.next()) ++count;
    return count;
}

std::string importHint(size_t copies) {
    if (copies == 0) return "导入时复制的原文件副本，正文与排版已经入库。";
    return "导入时复制的原文件（" + std::to_string(copies) + " 个）。正文与排版已经入库，这些只是没能自动删掉的副本。";
}

std::string otherSitesHint(const std::vector<std::string>& labels) {
    if (labels.empty()) return "浏览过的网站留下的数据。";
    std::string shown;
    for (size_t i = 0; i < labels.size() && i < kLabelsShown; ++i) shown += (i ? "、" : "") + labels[i];
    // The number is that of all sites, not of those left out: six labels give the first four
    // followed by 6.
    if (labels.size() > kLabelsShown) shown += " 等 " + std::to_string(labels.size()) + " 个";
    return "浏览过的网站留下的数据（" + shown + "）。旧端口那份可能含当时的书架。";
}

json item(const char* id, const char* name, std::string hint, int64_t bytes, bool clearable) {
    return {{"id", id}, {"name", name}, {"hint", std::move(hint)}, {"bytes", bytes}, {"clearable", clearable}};
}

// Running sums over the site rows. books and webCache belong to the current origin alone; other
// takes books, cache and scripts of the remaining rows together.
struct SiteBytes {
    int64_t books = 0;
    int64_t webCache = 0;
    int64_t other = 0;
    bool currentFound = false;
    std::vector<std::string> otherLabels;
};

// The service worker registration database is shared; each site with registrations carries an
// equal part of it, the first one the remainder, so the parts add up to the whole.
SiteBytes measureSites(uint16_t port) {
    std::vector<SiteDir> rows = siteDirs(port);
    int64_t database = sizeOf(serviceWorkerDatabase());
    int64_t owners = 0;
    for (const SiteDir& row : rows) owners += row.serviceWorkers.empty() ? 0 : 1;
    SiteBytes sites;
    bool remainderGiven = false;
    for (const SiteDir& row : rows) {
        int64_t own = sizeOf(row.books);
        int64_t cache = sizeOf(row.webCache) + sizeOf(row.serviceWorkers);
        if (!row.serviceWorkers.empty()) {
            // A database of 100 bytes with three owners is split 34, 33, 33. The division is
            // reached only for a row with service workers, which the loop above has counted, so
            // owners is at least 1 here.
            cache += database / owners + (remainderGiven ? 0 : database % owners);
            remainderGiven = true;
        }
        if (row.isCurrent) {
            sites.books += own;
            sites.webCache += cache;
            sites.currentFound = sites.currentFound || row.origin.has_value();
        } else {
            // A row without a readable origin adds its bytes but no label, so the hint can name
            // fewer sites than were measured.
            sites.other += own + cache;
            if (row.origin) sites.otherLabels.push_back(originLabel(*row.origin));
        }
    }
    return sites;
}

}  // namespace

// Covers the same folders that clearing "voicePacks" empties: those of the voice pack and the
// voices folder.
int64_t voicePackBytes() { return sizeOf(packFolders("voice")) + dirSize(voicesFolder()); }

json snapshot(uint16_t port) {
    SiteBytes sites = measureSites(port);
    std::string importFolder = paths::importDir();
    int64_t voice = voicePackBytes();
    int64_t models = sizeOf(packFolders("llm"));

    json items = json::array({
        item("books", "书库数据", "书架、正文、书签、笔记与全部设置。删掉等于清空书库，不能清理。", sites.books, false),
        item("webCache", "网页缓存", "书源页面与内置网页的临时数据，清掉不影响已经入库的书。", sites.webCache, true),
        item("import", "导入暂存副本", importHint(entryCount(importFolder)), dirSize(importFolder), true),
        item("other", "其它站点数据", otherSitesHint(sites.otherLabels), sites.other, true),
        item("voicePacks", "高级音色包",
             voice < 1 ? "还没有安装高级音色包。"
                       : "AISHELL3 / Matcha / 梵辰 / ZipVoice 与导入的 Piper 音色。清掉后朗读会退回内置的基础音色，"
                         "要重装请在「设置 → 扩展资源」导入语音扩展包。",
             voice, true),
        item("llmModels", "AI 模型",
             models < 1 ? "还没有安装 AI 模型。"
                        : "Qwen 文本模型与向量模型。清掉后「内置本地模型」档与语义排序不可用，要重装请在「设置 → "
                          "扩展资源」导入 AI 模型包。",
             models, true),
        item("cookies", "网页登录信息", "内置浏览器保存的 Cookie 与站点存储，清掉后相关网站要重新登录。",
             sizeOf(cookieFiles()), true),
        item("netCache", "网络缓存", "系统层面的请求缓存，清掉不影响任何数据。", dirSize(netCacheRoot()), true),
    });
    // Index 3 is "other" in the list above; inserting or reordering items must keep this in step,
    // or the mark lands on another category.
    items[3]["risk"] = "danger";

    // Summed before items is moved into the result. "books" counts too, although it cannot be
    // cleared.
    int64_t total = 0;
    for (const json& entry : items) total += entry["bytes"].get<int64_t>();
    return {{"ok", true},
            {"port", port},
            {"origin", sites.currentFound ? "127.0.0.1:" + std::to_string(port) : ""},
            {"total", total},
            {"items", std::move(items)}};
}

}  // namespace kiv::KivStorage
