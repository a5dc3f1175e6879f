#include "common/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "common/positioned_io.h"
#include "common/unique_fd.h"

namespace kiv::zip {
namespace {

// Real packs (models, programs) barely compress; text compresses about 10:1. A bomb reaches
// 1000:1, so an archive may unpack to at most 100 times its own size (and a small one to 64 MiB).
constexpr uint64_t kMaxExpansion = 100;
constexpr uint64_t kMinBudget = 64ull << 20;
constexpr size_t kReadBlockBytes = 1 << 20;

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

ExtractFailure badArchive() { return {ExtractFailure::Kind::BadArchive, 0}; }
ExtractFailure writeFailed(int error) { return {ExtractFailure::Kind::WriteFailed, error}; }

// Errors that mean the entry names something the target cannot hold as asked, not a full disk.
bool isNameProblem(int error) { return error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG || error == EEXIST; }

ExtractFailure failureFor(int error) { return isNameProblem(error) ? badArchive() : writeFailed(error); }

// The entry's name as folder components: none of them empty, "." or "..". None when the name
// is absolute or climbs.
std::optional<std::vector<std::string>> safeComponents(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

const char* entryName(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name ? name : "";
}

class Extraction {
public:
    Extraction(archive* reader, int rootFd, uint64_t ratioBudget, uint64_t freeBytes)
        : reader_(reader), rootFd_(rootFd), ratioBudget_(ratioBudget), freeBytes_(freeBytes) {}

    std::optional<ExtractFailure> run() {
        for (;;) {
            archive_entry* entry = nullptr;
            int status = archive_read_next_header(reader_, &entry);
            if (status == ARCHIVE_EOF) return std::nullopt;
            if (status < ARCHIVE_WARN) return badArchive();
            if (auto failure = extractEntry(entry)) return failure;
        }
    }

private:
    std::optional<ExtractFailure> extractEntry(archive_entry* entry) {
        if (archive_entry_hardlink(entry)) return badArchive();
        auto parts = safeComponents(entryName(entry));
        if (!parts) return badArchive();
        if (parts->empty()) return std::nullopt;  // "./": the target itself
        const std::string leaf = parts->back();
        parts->pop_back();
        UniqueFd parent;
        if (auto failure = openParent(*parts, parent)) return failure;
        switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                return makeDirectory(parent.get(), leaf);
            case AE_IFREG:
                return writeFile(entry, parent.get(), leaf);
            case AE_IFLNK:
                return makeLink(entry, parent.get(), leaf);
            default:
                return badArchive();  // devices, pipes and sockets have no place in a pack
        }
    }

    // Walks down from the root without following links, creating folders as needed.
    std::optional<ExtractFailure> openParent(const std::vector<std::string>& parts, UniqueFd& out) {
        UniqueFd current(::dup(rootFd_));
        if (!current) return writeFailed(errno);
        for (const std::string& part : parts) {
            UniqueFd next(::openat(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next && errno == ENOENT) {
                if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return failureFor(errno);
                next.reset(::openat(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
            if (!next) return failureFor(errno);
            current = std::move(next);
        }
        out = std::move(current);
        return std::nullopt;
    }

    std::optional<ExtractFailure> makeDirectory(int parent, const std::string& leaf) {
        if (::mkdirat(parent, leaf.c_str(), 0755) == 0) return std::nullopt;
        if (errno != EEXIST) return failureFor(errno);
        struct stat st {};
        if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return badArchive();
        return std::nullopt;
    }

    // A later entry of the same name replaces a file or link, never a folder.
    std::optional<ExtractFailure> clearLeaf(int parent, const std::string& leaf) {
        struct stat st {};
        if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISDIR(st.st_mode)) return badArchive();
        if (::unlinkat(parent, leaf.c_str(), 0) != 0) return writeFailed(errno);
        return std::nullopt;
    }

    std::optional<ExtractFailure> charge(uint64_t bytes) {
        if (bytes > ratioBudget_ - std::min(ratioBudget_, written_)) return badArchive();
        if (bytes > freeBytes_ - std::min(freeBytes_, written_)) return writeFailed(ENOSPC);
        return std::nullopt;
    }

    std::optional<ExtractFailure> writeFile(archive_entry* entry, int parent, const std::string& leaf) {
        const bool declared = archive_entry_size_is_set(entry);
        const uint64_t declaredSize = declared ? static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))) : 0;
        if (declared) {
            if (auto failure = charge(declaredSize)) return failure;
        }
        if (auto failure = clearLeaf(parent, leaf)) return failure;
        const mode_t mode = (archive_entry_perm(entry) & 0777) | 0600;
        UniqueFd file(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file) return failureFor(errno);
        uint64_t entryBytes = 0;
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int status = archive_read_data_block(reader_, &block, &size, &offset);
            if (status == ARCHIVE_EOF) break;
            if (status < ARCHIVE_WARN || offset < 0) return badArchive();
            const uint64_t end = static_cast<uint64_t>(offset) + size;
            // More data than the entry declared is a lie about its size; stop before writing it.
            if (declared && end > declaredSize) return badArchive();
            if (end > entryBytes) {
                if (!declared) {
                    if (auto failure = charge(end - entryBytes)) return failure;
                }
                written_ += end - entryBytes;
                entryBytes = end;
            }
            if (auto failure = writeAt(file.get(), static_cast<const char*>(block), size, offset)) return failure;
        }
        if (::ftruncate(file.get(), static_cast<off_t>(entryBytes)) != 0) return writeFailed(errno);
        // Some file systems report a failed write only when the file is closed.
        if (::close(file.release()) != 0) return writeFailed(errno);
        return std::nullopt;
    }

    static std::optional<ExtractFailure> writeAt(int fd, const char* data, size_t size, la_int64_t offset) {
        if (!writeFullyAt(fd, data, size, static_cast<off_t>(offset))) return writeFailed(errno);
        return std::nullopt;
    }

    std::optional<ExtractFailure> makeLink(archive_entry* entry, int parent, const std::string& leaf) {
        const char* target = archive_entry_symlink(entry);
        if (!target || !*target || target[0] == '/') return badArchive();
        if (auto failure = clearLeaf(parent, leaf)) return failure;
        if (::symlinkat(target, parent, leaf.c_str()) != 0) return failureFor(errno);
        return std::nullopt;
    }

    archive* reader_;
    int rootFd_;
    uint64_t ratioBudget_;
    uint64_t freeBytes_;
    uint64_t written_ = 0;
};

// libarchive converts names to the thread's character set; under the "C" locale a UTF-8 name
// (a Chinese file name) cannot be converted at all, so the extracting thread reads in UTF-8.
class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (utf8_) previous_ = ::uselocale(utf8_);
    }
    ~ScopedUtf8Locale() {
        if (!utf8_) return;
        ::uselocale(previous_);
        ::freelocale(utf8_);
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};

// Resolves rel below rootFd the way the kernel would, refusing any step out of it.
int openBeneath(int rootFd, const std::string& rel) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how));
}

}  // namespace

std::optional<ExtractFailure> extractZip(const std::string& archivePath, const std::string& targetDir) {
    UniqueFd root(::open(targetDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return writeFailed(errno);
    struct stat archiveStat {};
    if (::stat(archivePath.c_str(), &archiveStat) != 0) return badArchive();
    struct statvfs volume {};
    uint64_t freeBytes = UINT64_MAX;
    UniqueFd rootForStat(::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootForStat && ::fstatvfs(rootForStat.get(), &volume) == 0)
        freeBytes = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
    const uint64_t ratioBudget = std::max(kMinBudget, static_cast<uint64_t>(archiveStat.st_size) * kMaxExpansion);

    ScopedUtf8Locale utf8;
    ArchivePtr reader(archive_read_new());
    if (!reader) return writeFailed(ENOMEM);
    // Only the central directory is trusted: a truncated archive fails before anything is written.
    archive_read_support_format_zip_seekable(reader.get());
    archive_read_support_filter_none(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlockBytes) != ARCHIVE_OK)
        return badArchive();
    Extraction extraction(reader.get(), root.get(), ratioBudget, freeBytes);
    if (auto failure = extraction.run()) return failure;
    if (!linksStayInside(targetDir)) return badArchive();
    return std::nullopt;
}

bool linksStayInside(const std::string& dir) {
    namespace fs = std::filesystem;
    UniqueFd root(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return false;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        const std::string rel = it->path().lexically_relative(dir).string();
        UniqueFd resolved(openBeneath(root.get(), rel));
        // A link to nothing inside is harmless; one leading out (EXDEV) or in circles is not.
        if (!resolved && errno != ENOENT) return false;
    }
    return !ec;
}

}  // namespace kiv::zip
