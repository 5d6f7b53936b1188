// Every entry of the library called the way a host's compiler calls a __cdecl function,
// through a small thunk of our own that copies the arguments to the stack, calls, and
// measures the stack pointer afterwards: a __cdecl callee leaves it unchanged (the caller
// pops), where a __thiscall or __stdcall one would pop the arguments itself. The thunk also
// checks that the callee kept the registers a __cdecl callee must keep. On i386 each call is
// made with the stack 16-byte aligned and with every 4-byte misalignment a host may leave.
// Usage: zalvo_calling_convention_tests <plug-in library> [GoogleTest options]
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "LibraryTestMain.h"
#include "PluginHost.h"
#include "StackCheckedCall.h"


namespace {

std::unique_ptr<PluginLibrary> library;

template <typename Function>
const void* address(Function function)
{
    return reinterpret_cast<const void*>(function);
}

// One call through the thunk; fails the test unless it kept the stack and the registers.
CallResult checkedCall(const void* function, std::initializer_list<std::uintptr_t> arguments,
                       std::uintptr_t skew, const char* what, bool returnsFloat = false)
{
    const std::vector<std::uintptr_t> words(arguments);
    CallResult result{};
    const std::intptr_t change =
        stackCheckedCall(function, words.data(), words.size(), skew, &result, returnsFloat);
    EXPECT_EQ(change, 0) << what << " moved the stack pointer (skew " << skew << ")";
    EXPECT_EQ(result.registersKept, 1) << what << " changed a callee-saved register (skew " << skew
                                       << ")";
    return result;
}

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

template <typename Sample>
struct Block {
    static constexpr int kFrames = 67;
    Block()
    {
        for (int i = 0; i < kFrames; ++i) {
            in[0][i] = static_cast<Sample>(0.4 * ((i * 37) % 29 - 14) / 14.0);
            in[1][i] = static_cast<Sample>(0.7 * ((i * 11) % 23 - 11) / 11.0);
        }
        inputs[0] = in[0];
        inputs[1] = in[1];
        outputs[0] = out[0];
        outputs[1] = out[1];
    }
    Sample in[2][kFrames] = {};
    Sample out[2][kFrames] = {};
    Sample* inputs[2];
    Sample* outputs[2];
};

// Every entry of a record, through the thunk; the results must be those of a plain call on
// a twin instance with the same noise seeds.
void driveThroughThunk(std::uintptr_t skew)
{
    SCOPED_TRACE("skew " + std::to_string(skew));
    for (const char* name : {"VSTPluginMain", "main"}) {
        const void* entry = address(library->entry(name));
        ASSERT_NE(entry, nullptr) << name;
        std::srand(7);
        auto* effect = reinterpret_cast<AEffect*>(
            checkedCall(entry, {word(&hostCallback)}, skew, name).value);
        ASSERT_NE(effect, nullptr) << name;
        std::srand(7);
        std::string error;
        auto twin = PluginInstance::create(library->entry(name), error);
        ASSERT_TRUE(twin) << error;
        twin->start(48000.0f, Block<float>::kFrames);

        const void* dispatcher = address(effect->dispatcher);
        auto dispatch = [&](VstInt32 opcode, VstIntPtr value, void* ptr, float opt) {
            return static_cast<VstIntPtr>(
                checkedCall(dispatcher,
                            {word(effect), word(std::intptr_t(opcode)), word(std::intptr_t(0)),
                             word(value), word(ptr), word(opt)},
                            skew, "dispatcher")
                    .value);
        };
        EXPECT_EQ(dispatch(effOpen, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(dispatch(effSetSampleRate, 0, nullptr, 48000.0f), 0);
        EXPECT_EQ(dispatch(effSetBlockSize, Block<float>::kFrames, nullptr, 0.0f), 0);
        EXPECT_EQ(dispatch(effMainsChanged, 1, nullptr, 0.0f), 0);
        EXPECT_EQ(dispatch(effGetVstVersion, 0, nullptr, 0.0f), kVstVersion);
        char name8[256] = {};
        dispatch(effGetEffectName, 0, name8, 0.0f);
        EXPECT_STREQ(name8, "Zalvo");

        for (VstInt32 index = 0; index < 5; ++index) {
            const float value = 0.2f + 0.15f * index;
            checkedCall(address(effect->setParameter),
                        {word(effect), word(std::intptr_t(index)), word(value)}, skew, "setParameter");
            twin->setParameter(index, value);
            const CallResult read = checkedCall(address(effect->getParameter),
                                                {word(effect), word(std::intptr_t(index))}, skew,
                                                "getParameter", true);
            EXPECT_EQ(read.floatValue, value) << "parameter " << index;
        }

        Block<float> old;
        checkedCall(address(effect->process),
                    {word(effect), word(old.inputs), word(old.outputs),
                     word(std::intptr_t(Block<float>::kFrames))},
                    skew, "process");

        Block<float> single, singleTwin;
        checkedCall(address(effect->processReplacing),
                    {word(effect), word(single.inputs), word(single.outputs),
                     word(std::intptr_t(Block<float>::kFrames))},
                    skew, "processReplacing");
        twin->process(singleTwin.inputs, singleTwin.outputs, Block<float>::kFrames);
        EXPECT_EQ(std::memcmp(single.out, singleTwin.out, sizeof single.out), 0)
            << "processReplacing gave other bits through the thunk";

        Block<double> twice, twiceTwin;
        checkedCall(address(effect->processDoubleReplacing),
                    {word(effect), word(twice.inputs), word(twice.outputs),
                     word(std::intptr_t(Block<double>::kFrames))},
                    skew, "processDoubleReplacing");
        twin->process(twiceTwin.inputs, twiceTwin.outputs, Block<double>::kFrames);
        EXPECT_EQ(std::memcmp(twice.out, twiceTwin.out, sizeof twice.out), 0)
            << "processDoubleReplacing gave other bits through the thunk";

        EXPECT_EQ(dispatch(effMainsChanged, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(dispatch(effClose, 0, nullptr, 0.0f), 1);
    }
}

TEST(CallingConvention, EveryEntryKeepsTheStackAndTheCallersRegisters)
{
    for (std::uintptr_t skew : kSkews)
        driveThroughThunk(skew);
}

// The thunk itself must see a callee that pops its arguments.
#if defined(__i386__)
__attribute__((stdcall)) int popsItsArguments(int a, int b, int c) { return a + b + c; }

TEST(CallingConvention, TheThunkSeesACalleeThatPopsItsArguments)
{
    CallResult result{};
    const std::uintptr_t words[] = {1, 2, 3};
    EXPECT_EQ(stackCheckedCall(address(&popsItsArguments), words, 3, 0, &result, 0), 12);
    EXPECT_EQ(result.value, 6u);
}
#endif

}  // namespace

int main(int argc, char** argv) { return runTestsOnLibrary(library, "plug-in library", argc, argv); }
