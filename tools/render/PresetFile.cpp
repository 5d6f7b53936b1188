/*
 * Reads a preset file whole into memory, checks it field by field and hands out the state chunk it
 * carries; the reverse direction builds the bytes of such a file around a chunk. Reading goes
 * through readBounded, which settles what kind of file it is and how long, before readPreset looks
 * at any field. Each check in readPreset relies on the ones before it: a length is proved before
 * an offset is read, and a size field is compared with the real length before the chunk is copied.
 * programFileBytes writes the same layout that readPreset expects of a program.
 */
#include "PresetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileKind.h"

namespace {

constexpr VstInt32 kFileMagic = fourCharCode('C', 'c', 'n', 'K');
constexpr VstInt32 kProgramChunkMagic = fourCharCode('F', 'P', 'C', 'h');
constexpr VstInt32 kBankChunkMagic = fourCharCode('F', 'B', 'C', 'h');
constexpr VstInt32 kProgramValuesMagic = fourCharCode('F', 'x', 'C', 'k');
constexpr VstInt32 kBankValuesMagic = fourCharCode('F', 'x', 'B', 'k');

// Offsets of the program file.
constexpr size_t kProgramNameOffset = 28;
// The name fills bytes 28 to 55, so the chunk size follows at 56 and the chunk itself at 60.
constexpr size_t kProgramNameField = 28;
constexpr size_t kProgramChunkSizeOffset = 56;
constexpr size_t kProgramChunkOffset = 60;
// Offsets of the bank file.
constexpr size_t kBankChunkSizeOffset = 156;
// A bank's chunk starts 100 bytes later than a program's, so the smallest length accepted for a
// program does not yet cover a bank's header.
constexpr size_t kBankChunkOffset = 160;
// Counted from this offset on, the second field holds the rest of the file's length.
constexpr size_t kCountedFrom = 8;
// A preset of this effect is a few hundred bytes; anything past this bound is another file.
constexpr size_t kMaxPresetBytes = 64 * 1024;

// Does no bounds check: the caller must know that offset + 4 lies within bytes. Each byte is
// widened to unsigned before its shift, so a high bit in the first byte cannot overflow a signed
// int. Bytes 00 00 01 2C give 300.
uint32_t bigEndianAt(const std::vector<unsigned char>& bytes, size_t offset)
{
    return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
           (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}

// Appends the highest byte first whatever the machine's own byte order, so bigEndianAt reads the
// same value back.
void appendBigEndian(std::vector<unsigned char>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// Reads a whole preset file, having checked that it is a regular file of a preset's size;
// a FIFO or device is not even waited on.
bool readBounded(const std::string& path, std::vector<unsigned char>& bytes, std::string& error)
{
    // Opening a FIFO for reading would block until a writer came; O_NONBLOCK makes the open return
    // at once, so that the type check below can refuse it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT
                    ? "The preset file " + path + " does not exist; check the path."
                    : "The preset file " + path + " cannot be read (" + std::strerror(errno) + ").";
        return false;
    }
    struct stat info {};
    // Failures after the open are gathered here instead of returned, so that one close serves
    // every path. The sentence is built before close, which could change errno.
    std::string refusal;
    if (fstat(fd, &info) != 0)
        refusal = "The preset file " + path + " cannot be read (" + std::strerror(errno) + ").";
    else if (!S_ISREG(info.st_mode))
        refusal = "The preset file " + path + " is " + fileKindOf(info.st_mode) +
                  ", not a preset; give a .fxp or .fxb file.";
    // One byte more than the bound is requested: a file of exactly 65536 bytes fills all but that
    // last byte and passes, while reaching 65537 shows that the file is too large without reading
    // the rest.
    bytes.resize(kMaxPresetBytes + 1);
    size_t got = 0;
    while (refusal.empty() && got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            refusal = "The preset file " + path + " cannot be read (" + std::strerror(errno) + ").";
        // Zero means the end of the file; a short but positive read merely goes round again.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (refusal.empty() && got > kMaxPresetBytes)
        refusal = "The preset file " + path + " is larger than " + std::to_string(kMaxPresetBytes / 1024) +
                  " KiB, far more than any preset; check that it is the right file.";
    if (!refusal.empty()) {
        error = refusal;
        return false;
    }
    bytes.resize(got);
    return true;
}

}  // namespace

// Takes the highest byte first, so 0x43636E4B gives "CcnK". Bytes of 0x80 and above fail the range
// test whether char is signed or not.
std::string fourCharText(VstInt32 code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

// The contents of preset count only when the result is true, since isProgram is set before the
// later checks have passed.
bool readPreset(const std::string& path, const PresetTarget& target, Preset& preset,
                std::string& error)
{
    std::vector<unsigned char> bytes;
    if (!readBounded(path, bytes, error))
        return false;
    const std::string damaged = "The preset file " + path + " is damaged or not a VST preset: ";
    // The length test comes first because it covers every field read below up to offset 59, and
    // because it keeps the subtraction in the next check from wrapping below zero.
    if (bytes.size() < kProgramChunkOffset || static_cast<VstInt32>(bigEndianAt(bytes, 0)) != kFileMagic) {
        error = damaged + "it does not start with a preset header.";
        return false;
    }
    // A program with a 300-byte chunk is 360 bytes long, so this field must hold 352. A truncated
    // file or one with bytes appended fails here.
    if (bigEndianAt(bytes, 4) != bytes.size() - kCountedFrom) {
        error = damaged + "its size field does not match its length of " +
                std::to_string(bytes.size()) + " bytes.";
        return false;
    }
    const VstInt32 kind = static_cast<VstInt32>(bigEndianAt(bytes, 8));
    // These kinds are well-formed presets of another sort, so they get advice on saving again
    // rather than the sentence about damage.
    if (kind == kProgramValuesMagic || kind == kBankValuesMagic) {
        error = "The preset file " + path + " stores plain parameter values, but this effect "
                "keeps its state as a chunk; save the preset again from a host as a chunk preset.";
        return false;
    }
    if (kind != kProgramChunkMagic && kind != kBankChunkMagic) {
        error = damaged + "its kind '" + fourCharText(kind) + "' is neither a program nor a bank.";
        return false;
    }
    preset.isProgram = kind == kProgramChunkMagic;
    const uint32_t version = bigEndianAt(bytes, 12);
    // Version 1 is accepted for both kinds, version 2 for banks alone.
    if (version != 1 && !(version == 2 && !preset.isProgram)) {
        error = damaged + "its format version " + std::to_string(version) + " is unknown.";
        return false;
    }
    // Compared before the parameter count and chunk size, so that another effect's preset is
    // reported as such and not as damaged.
    const VstInt32 id = static_cast<VstInt32>(bigEndianAt(bytes, 16));
    if (id != target.uniqueId) {
        error = "The preset file " + path + " belongs to another plug-in (identifier '" +
                fourCharText(id) + "', this one is '" + fourCharText(target.uniqueId) + "').";
        return false;
    }
    const size_t sizeOffset = preset.isProgram ? kProgramChunkSizeOffset : kBankChunkSizeOffset;
    const size_t dataOffset = preset.isProgram ? kProgramChunkOffset : kBankChunkOffset;
    // Only a bank can fail here, with 60 to 159 bytes; without this test the read at offset 156
    // and the subtraction below could pass the end.
    if (bytes.size() < dataOffset) {
        error = damaged + "it is too short for a bank.";
        return false;
    }
    if (preset.isProgram && static_cast<VstInt32>(bigEndianAt(bytes, 24)) != target.paramCount) {
        error = damaged + "it counts " + std::to_string(bigEndianAt(bytes, 24)) +
                " parameters where this effect has " + std::to_string(target.paramCount) + ".";
        return false;
    }
    // The chunk must run exactly to the end of the file, which is what lets the copy below take
    // everything from dataOffset on.
    const uint32_t chunkSize = bigEndianAt(bytes, sizeOffset);
    if (chunkSize != bytes.size() - dataOffset) {
        error = damaged + "its chunk size field (" + std::to_string(chunkSize) +
                " bytes) does not match the " + std::to_string(bytes.size() - dataOffset) +
                " bytes it holds.";
        return false;
    }
    if (chunkSize != static_cast<uint32_t>(target.chunkSize)) {
        error = "The preset file " + path + " holds a " + std::to_string(chunkSize) +
                "-byte state where this effect's state is " + std::to_string(target.chunkSize) +
                " bytes.";
        return false;
    }
    preset.chunk.assign(bytes.begin() + static_cast<long>(dataOffset), bytes.end());
    preset.programName.clear();
    if (preset.isProgram) {
        // Stops at the first NUL or after 28 bytes, so a name field with no terminator does not
        // run on into the chunk size.
        for (size_t i = 0; i < kProgramNameField && bytes[kProgramNameOffset + i] != 0; ++i)
            preset.programName += static_cast<char>(bytes[kProgramNameOffset + i]);
    }
    return true;
}

// A name longer than 27 characters is cut and a shorter one is padded with zeros, which keeps
// every later field at its fixed offset.
std::vector<unsigned char> programFileBytes(VstInt32 uniqueId, VstInt32 version,
                                            VstInt32 paramCount, const std::string& name,
                                            const std::vector<unsigned char>& chunk)
{
    std::vector<unsigned char> bytes;
    appendBigEndian(bytes, static_cast<uint32_t>(kFileMagic));
    appendBigEndian(bytes, static_cast<uint32_t>(kProgramChunkOffset - kCountedFrom + chunk.size()));
    appendBigEndian(bytes, static_cast<uint32_t>(kProgramChunkMagic));
    // This is the version of the file format, which readPreset checks; the effect's own version
    // follows the identifier and is not compared on reading.
    appendBigEndian(bytes, 1);
    appendBigEndian(bytes, static_cast<uint32_t>(uniqueId));
    appendBigEndian(bytes, static_cast<uint32_t>(version));
    appendBigEndian(bytes, static_cast<uint32_t>(paramCount));
    // The name field always ends in at least one NUL.
    for (size_t i = 0; i < kProgramNameField; ++i)
        bytes.push_back(i + 1 < kProgramNameField && i < name.size()
                            ? static_cast<unsigned char>(name[i])
                            : 0);
    appendBigEndian(bytes, static_cast<uint32_t>(chunk.size()));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}
