// The VST3 interface's basic types, result codes, identifiers and constants, written from
// the published facts of its binary interface. Only what an effect without an editor needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Every interface method and entry point: the platform's convention on Linux, stdcall on
// Windows (on Win32 the callee pops the arguments and `this` is the first stack argument).
#if defined(_WIN32)
#define ZALVO_VST3_CALL __stdcall
#else
#define ZALVO_VST3_CALL
#endif

namespace vst3 {

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

using Result = std::int32_t;
using Bool8 = std::uint8_t;  // one byte on the stack or in a register, never an int
using ParamId = std::uint32_t;
using ParamValue = double;  // normalised, 0 to 1
using SpeakerArrangement = std::uint64_t;
using Utf16 = char16_t;
using String128 = Utf16[128];

// Windows uses the COM values; Linux and macOS the small integers.
constexpr Result kOk = 0;
constexpr Result kFalse = 1;
constexpr Result kNoInterface = kWindows ? static_cast<Result>(0x80004002u) : -1;
constexpr Result kInvalidArgument = kWindows ? static_cast<Result>(0x80070057u) : 2;
constexpr Result kNotImplemented = kWindows ? static_cast<Result>(0x80004001u) : 3;
constexpr Result kInternalError = kWindows ? static_cast<Result>(0x80004005u) : 4;
constexpr Result kNotInitialized = kWindows ? static_cast<Result>(0x8000FFFFu) : 5;
constexpr Result kOutOfMemory = kWindows ? static_cast<Result>(0x8007000Eu) : 6;

// An interface or class identifier: 16 bytes, compared byte for byte. Written as four
// 32-bit words; Linux keeps each word big-endian in order, Windows stores them as a GUID
// (the first word and the two halves of the second little-endian, the rest as written).
struct Uid {
    char bytes[16];
};

constexpr Uid makeUidIn(bool windowsOrder, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                        std::uint32_t w4)
{
    Uid uid{};
    const std::uint32_t words[4] = {w1, w2, w3, w4};
    for (int word = 0; word < 4; ++word)
        for (int byte = 0; byte < 4; ++byte)
            uid.bytes[4 * word + byte] = static_cast<char>(words[word] >> (24 - 8 * byte));
    if (windowsOrder) {
        // {w1 - w2 high - w2 low - ...}: the first three fields swap their bytes.
        const int fields[3][2] = {{0, 4}, {4, 2}, {6, 2}};
        for (const auto& field : fields)
            for (int i = 0; i < field[1] / 2; ++i) {
                const char kept = uid.bytes[field[0] + i];
                uid.bytes[field[0] + i] = uid.bytes[field[0] + field[1] - 1 - i];
                uid.bytes[field[0] + field[1] - 1 - i] = kept;
            }
    }
    return uid;
}

// The identifier as this platform lays it out.
constexpr Uid makeUid(std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4)
{
    return makeUidIn(kWindows, w1, w2, w3, w4);
}

// An identifier handed over by the other side, as a pointer to its 16 bytes (may be null).
inline bool sameUid(const void* bytes, const Uid& uid)
{
    return bytes && std::memcmp(bytes, uid.bytes, sizeof uid.bytes) == 0;
}

constexpr Uid kUnknownId = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
constexpr Uid kPluginBaseId = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr Uid kFactoryId = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Uid kFactory2Id = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr Uid kFactory3Id = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr Uid kComponentId = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr Uid kAudioProcessorId = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr Uid kContextRequirementsId = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
constexpr Uid kEditControllerId = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr Uid kStreamId = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
constexpr Uid kParameterChangesId = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
constexpr Uid kValueQueueId = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
// Asked by hosts; we answer no. Listed so that tests can ask for them.
constexpr Uid kEditController2Id = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
constexpr Uid kConnectionPointId = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
constexpr Uid kUnitInfoId = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
constexpr Uid kHostEditingId = makeUid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);

enum MediaType : std::int32_t { kAudio = 0, kEvent = 1 };
enum BusDirection : std::int32_t { kInput = 0, kOutput = 1 };
constexpr std::int32_t kMainBus = 0;
constexpr std::uint32_t kBusDefaultActive = 1u << 0;
enum SampleSize : std::int32_t { kSample32 = 0, kSample64 = 1 };
constexpr SpeakerArrangement kStereo = 0x3;  // left and right

constexpr std::int32_t kCanAutomate = 1 << 0;
constexpr std::int32_t kIsBypass = 1 << 16;
constexpr std::int32_t kRootUnit = 0;

constexpr std::int32_t kFactoryUnicode = 1 << 4;
constexpr std::int32_t kManyInstances = 0x7FFFFFFF;

enum StreamSeek : std::int32_t { kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2 };

}  // namespace vst3
