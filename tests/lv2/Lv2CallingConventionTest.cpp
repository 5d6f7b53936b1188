// Every LV2 function called the way an i386 host's compiler calls it (cdecl), through the
// thunk of StackCheckedCall.h: with the stack 16-byte aligned and with every 4-byte
// misalignment a host may leave. Each call must leave the stack pointer and the callee-saved
// registers as it found them, and the sound must be the bits of an instance called
// directly.
// Usage: zalvo_lv2_calling_convention_tests <Zalvo.lv2 library> [GoogleTest options]
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "LibraryTestMain.h"
#include "Lv2Host.h"
#include "StackCheckedCall.h"

namespace {

// Drives one plugin instance through its whole life by way of the stack-checking thunk, and a
// second one directly, then compares their output bit for bit. Arguments are laid out by hand as
// stack words, first argument first, and checkedCall reports a moved stack pointer or a changed
// register under the name of the function called. Both instances must start from the same rand
// seed and process the same rounds in the same order, since each carries its state from one round
// to the next. The library pointer is shared by main and the test, which uses it without a null
// check.
std::unique_ptr<Lv2Library> library;

template <typename Function>
const void* address(Function function)
{
    return reinterpret_cast<const void*>(function);
}

// Returns the function's result as a raw word, which the caller casts to a pointer or ignores for
// functions that return nothing. skew selects the stack misalignment for this call.
std::uintptr_t checkedCall(const void* function, const std::vector<std::uintptr_t>& words,
                           std::uintptr_t skew, const char* what)
{
    CallResult result{};
    const std::intptr_t change =
        stackCheckedCall(function, words.data(), words.size(), skew, &result, 0);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_EQ(change, 0) << what << " moved the stack pointer (skew " << skew << ")";
    EXPECT_EQ(result.registersKept, 1) << what << " changed a callee-saved register (skew "
                                       << skew << ")";
    return result.value;
}

// A double argument is two stack words on i386, low half first.
void pushDouble(std::vector<std::uintptr_t>& words, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // 48000.0 has the bits 0x40E7700000000000, so it pushes 0 and then 0x40E77000.
    words.push_back(static_cast<std::uintptr_t>(bits & 0xffffffffu));
    words.push_back(static_cast<std::uintptr_t>(bits >> 32));
}

constexpr std::uint32_t kFrames = 300;
constexpr unsigned kSeed = 5;

// The input depends only on the frame index and the round, so two objects built with the same
// round hold identical input. Both outputs start at zero.
struct Buffers {
    explicit Buffers(int round)
    {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            in[0][i] = static_cast<float>(((i * 37 + round) % 200 - 100) / 80.0);
            in[1][i] = static_cast<float>(((i * 11 + 3 * round) % 150 - 75) / 50.0);
        }
    }
    float in[2][kFrames];
    float out[2][kFrames] = {};
};

TEST(Lv2CallingConvention, EveryFunctionKeepsTheStackAndRealigns)
{
    const float settings[kParamCount] = {0.8f, 0.3f, 0.65f, 0.9f, 0.7f};
    for (std::uintptr_t skew : kSkews) {
        SCOPED_TRACE("skew " + std::to_string(skew));
        const auto* descriptor = reinterpret_cast<const LV2_Descriptor*>(
            checkedCall(address(library->entry), {0}, skew, "lv2_descriptor"));
        ASSERT_EQ(descriptor, library->descriptor);
        EXPECT_EQ(checkedCall(address(descriptor->extension_data),
                              {word(const_cast<char*>("urn:none"))}, skew, "extension_data"),
                  0u);

        // Instances draw their noise seeds from rand when created. Seeding again with the same
        // value before the second instantiation gives both the same noise; without that the
        // outputs could not be compared bit for bit.
        std::srand(kSeed);
        std::string error;
        auto direct = Lv2Instance::create(descriptor, 48000.0, error);
        ASSERT_TRUE(direct) << error;
        direct->activate();

        std::srand(kSeed);
        // The words follow instantiate's parameters: descriptor, sample rate as two words, bundle
        // path, feature list. The list is an array ended by a null pointer, here with no entries.
        std::vector<std::uintptr_t> words = {word(const_cast<LV2_Descriptor*>(descriptor))};
        pushDouble(words, 48000.0);
        static const LV2_Feature* const kNoFeatures[] = {nullptr};
        words.push_back(word(const_cast<char*>("/nowhere/")));
        words.push_back(word(const_cast<LV2_Feature**>(kNoFeatures)));
        void* handle = reinterpret_cast<void*>(
            checkedCall(address(descriptor->instantiate), words, skew, "instantiate"));
        ASSERT_NE(handle, nullptr);

        float controls[kParamCount];
        float latency = 0.0f;
        // The plugin is given addresses, not values, so controls and latency are declared outside
        // the round loop and stay valid until cleanup.
        auto connect = [&](std::uint32_t port, void* data) {
            checkedCall(address(descriptor->connect_port), {word(handle), port, word(data)}, skew,
                        "connect_port");
        };
        for (int index = 0; index < kParamCount; ++index) {
            controls[index] = direct->controls[index] = settings[index];
            connect(controlPort(index), &controls[index]);
        }
        connect(kPortLatency, &latency);
        checkedCall(address(descriptor->activate), {word(handle)}, skew, "activate");
        for (int round = 0; round < 3; ++round) {
            // Each round has new buffers, so the audio ports have to be connected again before
            // run; the previous round's addresses are no longer valid.
            Buffers viaThunk(round), expected(round);
            connect(kPortInLeft, viaThunk.in[0]);
            connect(kPortInRight, viaThunk.in[1]);
            connect(kPortOutLeft, viaThunk.out[0]);
            connect(kPortOutRight, viaThunk.out[1]);
            checkedCall(address(descriptor->run), {word(handle), kFrames}, skew, "run");
            direct->run(expected.in[0], expected.in[1], expected.out[0], expected.out[1], kFrames);
            // Compares both channels at once, as out is one contiguous block of 2 * 300 floats.
            EXPECT_EQ(std::memcmp(viaThunk.out, expected.out, sizeof expected.out), 0)
                << "round " << round;
            EXPECT_EQ(latency, 1.0f);
        }
        checkedCall(address(descriptor->deactivate), {word(handle)}, skew, "deactivate");
        checkedCall(address(descriptor->cleanup), {word(handle)}, skew, "cleanup");
    }
}

}  // namespace

// Passes library by name so that the runner can fill it before the test reads it.
int main(int argc, char** argv) { return runTestsOnLibrary(library, "LV2 library", argc, argv); }
