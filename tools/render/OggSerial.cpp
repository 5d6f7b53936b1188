#include "OggSerial.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// The page header's fields (all little-endian) and its size before the segment table.
constexpr size_t kGranuleAt = 6;
constexpr size_t kSerialAt = 14;
constexpr size_t kChecksumAt = 22;
constexpr size_t kSegmentsAt = 26;
constexpr size_t kHeaderBytes = 27;
constexpr unsigned char kCapture[] = {'O', 'g', 'g', 'S'};
// The pages that choose the number: the headers and audio up to this size (a short stream
// whole), so that streams which begin alike, in silence say, still differ in it. A pipe's
// reader waits for them, well under a second of rendering.
constexpr size_t kHashedBytes = 64 * 1024;

// Ogg's checksum: CRC-32 with the polynomial 0x04c11db7, not reflected, starting from 0.
constexpr std::array<uint32_t, 256> checksumTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = r & 0x80000000u ? (r << 1) ^ 0x04c11db7u : r << 1;
        table[i] = r;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kChecksumTable = checksumTable();

void putLittleEndian(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The bytes of the whole page at the front of data, 0 while it is incomplete.
size_t pageBytes(const std::vector<unsigned char>& data)
{
    if (data.size() < kHeaderBytes)
        return 0;
    const size_t segments = data[kSegmentsAt];
    if (data.size() < kHeaderBytes + segments)
        return 0;
    size_t size = kHeaderBytes + segments;
    for (size_t i = 0; i < segments; ++i)
        size += data[kHeaderBytes + i];
    return data.size() < size ? 0 : size;
}

// A page that finishes a packet of audio: headers finish theirs at granule position 0, and
// a page on which no packet finishes has -1. The number is chosen only once audio is held.
bool carriesAudio(const std::vector<unsigned char>& page)
{
    int64_t granule = 0;
    std::memcpy(&granule, page.data() + kGranuleAt, sizeof granule);  // little-endian machine
    return granule > 0;
}

sf_count_t noRead(void*, sf_count_t, void*) { return 0; }

}  // namespace

SF_VIRTUAL_IO* OggSerial::io()
{
    // Made once, as several jobs may open Ogg outputs at the same time.
    static SF_VIRTUAL_IO calls = [] {
        SF_VIRTUAL_IO made{};
        made.get_filelen = [](void* user) { return static_cast<OggSerial*>(user)->accepted; };
        // The stream is written front to back; only the position it is at can be sought.
        made.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
            const sf_count_t at = static_cast<OggSerial*>(user)->accepted;
            return (whence == SEEK_CUR && offset == 0) || (whence == SEEK_SET && offset == at) ? at : -1;
        };
        made.read = noRead;
        made.write = [](const void* data, sf_count_t count, void* user) {
            return static_cast<OggSerial*>(user)->accept(data, count);
        };
        made.tell = [](void* user) { return static_cast<OggSerial*>(user)->accepted; };
        return made;
    }();
    return &calls;
}

sf_count_t OggSerial::accept(const void* data, sf_count_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    pending.insert(pending.end(), bytes, bytes + count);
    if (!takePages())
        return 0;
    accepted += count;
    return count;
}

bool OggSerial::takePages()
{
    for (;;) {
        if (!passThrough && pending.size() >= sizeof kCapture &&
            std::memcmp(pending.data(), kCapture, sizeof kCapture) != 0) {
            // Not a page: leave the stream as libsndfile wrote it.
            passThrough = true;
            for (auto& page : held)
                if (!writeAll(page.data(), page.size()))
                    return false;
            held.clear();
        }
        if (passThrough) {
            const bool written = writeAll(pending.data(), pending.size());
            pending.clear();
            return written;
        }
        const size_t size = pageBytes(pending);
        if (size == 0)
            return true;
        std::vector<unsigned char> page(pending.begin(), pending.begin() + static_cast<long>(size));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(size));
        if (chosen) {
            if (!stamp(page))
                return false;
            continue;
        }
        heldBytes += page.size();
        heldAudio = heldAudio || carriesAudio(page);
        held.push_back(std::move(page));
        if (heldAudio && heldBytes >= kHashedBytes && !release())
            return false;
    }
}

bool OggSerial::release()
{
    // FNV-1a over the held pages, their serial numbers and checksums left out.
    uint32_t hash = 2166136261u;
    for (const auto& page : held)
        for (size_t i = 0; i < page.size(); ++i) {
            const bool field = (i >= kSerialAt && i < kSerialAt + 4) || (i >= kChecksumAt && i < kChecksumAt + 4);
            hash = (hash ^ (field ? 0u : page[i])) * 16777619u;
        }
    serial = hash;
    chosen = true;
    for (auto& page : held)
        if (!stamp(page))
            return false;
    held.clear();
    return true;
}

bool OggSerial::stamp(std::vector<unsigned char>& page)
{
    putLittleEndian(page.data() + kSerialAt, serial);
    putLittleEndian(page.data() + kChecksumAt, 0);
    uint32_t checksum = 0;
    for (unsigned char byte : page)
        checksum = (checksum << 8) ^ kChecksumTable[((checksum >> 24) ^ byte) & 0xff];
    putLittleEndian(page.data() + kChecksumAt, checksum);
    return writeAll(page.data(), page.size());
}

bool OggSerial::finish()
{
    if (!chosen && !held.empty() && !release())
        return false;
    const bool written = writeAll(pending.data(), pending.size());
    pending.clear();
    return written;
}

bool OggSerial::writeAll(const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
