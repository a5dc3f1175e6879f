/*
 * Builds archives in memory and returns them as byte strings. The zip builder appends each entry's
 * local header and body to one buffer and its directory record to another, then joins the two and
 * adds the end record, so every record can hold an offset that is already known. The headers use
 * an entry's declared size when it has one, while checksum and body come from the real data. The
 * tar builder leaves the layout to libarchive.
 */
#include "support/zip_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace kiv::test {
namespace {

// Low byte first, as the zip format wants it: 0x0314 goes out as the bytes 14 03. Bits above the
// low 16 are dropped.
void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

// The negative window bits ask zlib for a bare deflate stream without its own header and checksum,
// the form a zip entry holds. A single deflate call must finish the work, so the buffer is sized
// by deflateBound beforehand and any result but Z_STREAM_END throws.
std::string rawDeflate(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

}  // namespace

std::string buildZip(const std::vector<ZipEntry>& entries) {
    std::string archive, central;
    for (const ZipEntry& entry : entries) {
        const std::string body = entry.deflate ? rawDeflate(entry.data) : entry.data;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        const uint64_t size = entry.declaredSize.value_or(entry.data.size());
        // 0xffffffff in a 32-bit size field sends the reader to the zip64 extra field, so a size
        // equal to it needs that field as well. A declared size gets there without gigabytes of
        // data.
        const bool zip64 = size >= 0xffffffffu;
        std::string extra;
        if (zip64) {
            // Tag and payload length of the zip64 field, then its two 64-bit numbers: uncompressed
            // size first, compressed size second.
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, size);
            put64(extra, body.size());
        }
        // Taken before the local header is appended, because the directory record must point at
        // that header's first byte.
        const uint32_t offset = static_cast<uint32_t>(archive.size());
        const uint16_t needed = zip64 ? 45 : 20;
        const uint16_t method = entry.deflate ? 8 : 0;
        const uint32_t size32 = zip64 ? 0xffffffffu : static_cast<uint32_t>(size);
        const uint32_t compressed32 = zip64 ? 0xffffffffu : static_cast<uint32_t>(body.size());

        put32(archive, 0x04034b50);
        put16(archive, needed);
        put16(archive, 1u << 11);  // names are UTF-8
        put16(archive, method);
        put16(archive, 0);
        put16(archive, 0x21);  // 1980-01-01
        put32(archive, crc);
        put32(archive, compressed32);
        put32(archive, size32);
        put16(archive, static_cast<uint32_t>(entry.name.size()));
        put16(archive, static_cast<uint32_t>(extra.size()));
        archive.append(entry.name).append(extra).append(body);

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | needed);  // made on Unix: the high half of the attributes is the mode
        put16(central, needed);
        put16(central, 1u << 11);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, compressed32);
        put32(central, size32);
        put16(central, static_cast<uint32_t>(entry.name.size()));
        put16(central, static_cast<uint32_t>(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // S_IFREG | 0644 is 0x81a4 and becomes 0x81a40000, which is how a reader can tell links
        // and folders from files.
        put32(central, static_cast<uint32_t>(entry.mode) << 16);
        put32(central, offset);
        central += entry.name + extra;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(archive.size());
    archive += central;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<uint32_t>(entries.size()));
    put16(archive, static_cast<uint32_t>(entries.size()));
    put32(archive, static_cast<uint32_t>(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    return archive;
}

std::string buildTarWithHardLink(const std::string& fileName, const std::string& linkName) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    std::string out(64 * 1024, '\0');
    size_t used = 0;
    archive_write_open_memory(writer.get(), out.data(), out.size(), &used);
    const std::string data = "payload";
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), fileName.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    archive_write_header(writer.get(), entry.get());
    archive_write_data(writer.get(), data.data(), data.size());
    // The entry object is used twice; clearing it keeps the first file's fields out of the link's
    // header.
    archive_entry_clear(entry.get());
    archive_entry_set_pathname(entry.get(), linkName.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_hardlink(entry.get(), fileName.c_str());
    archive_entry_set_size(entry.get(), 0);
    archive_write_header(writer.get(), entry.get());
    // Closing writes out the end of the archive, so the number in used is complete only after it
    // and the resize has to come later.
    archive_write_close(writer.get());
    out.resize(used);
    return out;
}

}  // namespace kiv::test
