// Every CLAP function a host calls, made through a thunk of our own that copies the arguments
// to the stack the way the platform's convention says, and then measures the stack pointer
// and the callee-saved registers. CLAP is cdecl on every system, Win32 included (unlike
// VST3's __stdcall): the caller removes the arguments, so the stack must come back exactly
// where it was. On i386 each call is made with every stack misalignment a host may leave.
// Usage: zalvo_clap_calling_convention_tests <Zalvo.clap> [GoogleTest options]
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClapHost.h"
#include "LibraryTestMain.h"
#include "StackCheckedCall.h"

using namespace clap;

namespace {

// main passes this to runTestsOnLibrary, and the test reads it without checking it for null.
std::unique_ptr<ClapModule> module;

// Erases the function's type so that one thunk can call them all. The compiler then no longer
// checks the arguments: each word list below has to match its function's parameters in number,
// order and width by hand.
template <typename Function>
const void* code(Function function)
{
    return reinterpret_cast<const void*>(function);
}

// Makes calls at one fixed stack misalignment. Each call names itself, so a failure tells both the
// function and the skew it happened with.
struct Caller {
    std::uintptr_t skew;
    // Calls and checks that the stack is back unmoved and the registers kept; gives the
    // callee's integer answer.
    std::uintptr_t operator()(const char* what, const void* function,
                              const std::vector<std::uintptr_t>& words) const
    {
        CallResult result{};
        const std::intptr_t change =
            stackCheckedCall(function, words.data(), words.size(), skew, &result, 0);
        // These are EXPECT and not ASSERT because the operator returns a value, and a fatal
        // assertion can only be used in a function returning void. The callee's answer is still
        // returned after a failure.
        EXPECT_EQ(change, 0) << what << " (skew " << skew << ")";
        EXPECT_EQ(result.registersKept, 1) << what << " changed a callee-saved register";
        return result.value;
    }
};

// Walks one plug-in through its whole life in the order CLAP demands: entry, factory, creation,
// init, extensions, activation, processing, then the same steps undone. Pointers obtained through
// the thunk are used for the later calls, so ASSERT guards those that are about to be
// dereferenced.
void driveThroughThunk(std::uintptr_t skew)
{
    SCOPED_TRACE("skew " + std::to_string(skew));
    const Caller call{skew};
    // A function returning bool sets only the low byte of the result register, and the rest may
    // hold anything. An answer of 0x12345601 has to count as 1, so the comparison is made after
    // masking.
    auto flag = [](std::uintptr_t value) { return value & 0xff; };
    const PluginEntry* entry = module->entry;

    // Paired with the deinit at the end of this function, so each skew leaves the entry's nesting
    // as it found it.
    EXPECT_EQ(flag(call("init", code(entry->init), {word(module->path.c_str())})), 1u);
    const auto* factory = reinterpret_cast<const PluginFactory*>(
        call("get_factory", code(entry->getFactory), {word(kPluginFactoryId)}));
    ASSERT_EQ(factory, module->factory);
    EXPECT_EQ(call("get_plugin_count", code(factory->getPluginCount), {word(factory)}), 1u);
    const auto* descriptor = reinterpret_cast<const PluginDescriptor*>(
        call("get_plugin_descriptor", code(factory->getPluginDescriptor), {word(factory), 0}));
    ASSERT_NE(descriptor, nullptr);
    // Declared before the plug-in is created because the plug-in keeps using the host until
    // destroy, so the host has to outlive it.
    HostSide side;
    const auto* plugin = reinterpret_cast<const Plugin*>(
        call("create_plugin", code(factory->createPlugin),
             {word(factory), word(side.host()), word(descriptor->id)}));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(flag(call("init", code(plugin->init), {word(plugin)})), 1u);

    const auto* ports = reinterpret_cast<const PluginAudioPorts*>(
        call("get_extension", code(plugin->getExtension), {word(plugin), word(kAudioPortsId)}));
    const auto* params = reinterpret_cast<const PluginParams*>(
        call("get_extension", code(plugin->getExtension), {word(plugin), word(kParamsId)}));
    const auto* state = reinterpret_cast<const PluginState*>(
        call("get_extension", code(plugin->getExtension), {word(plugin), word(kStateId)}));
    const auto* latency = reinterpret_cast<const PluginLatency*>(
        call("get_extension", code(plugin->getExtension), {word(plugin), word(kLatencyId)}));
    const auto* tail = reinterpret_cast<const PluginTail*>(
        call("get_extension", code(plugin->getExtension), {word(plugin), word(kTailId)}));
    ASSERT_TRUE(ports && params && state && latency && tail);

    EXPECT_EQ(call("ports.count", code(ports->count), {word(plugin), 1}), 1u);
    AudioPortInfo port{};
    EXPECT_EQ(flag(call("ports.get", code(ports->get), {word(plugin), 0, 0, word(&port)})), 1u);
    EXPECT_EQ(port.channelCount, 2u);

    // The list is built step by step because a double may take more than one word: on i386 its 8
    // bytes fill two 4-byte stack slots, on 64-bit systems one. pushDouble settles that, and the
    // two frame bounds follow it.
    std::vector<std::uintptr_t> words = {word(plugin)};
    pushDouble(words, 48000.0);
    words.push_back(32);
    words.push_back(512);
    EXPECT_EQ(flag(call("activate", code(plugin->activate), words)), 1u);
    EXPECT_EQ(flag(call("start_processing", code(plugin->startProcessing), {word(plugin)})), 1u);
    EXPECT_EQ(call("latency.get", code(latency->get), {word(plugin)}), 1u);
    // Greater than 1, so the tail has to be longer than the one frame of latency checked just
    // above.
    EXPECT_GT(call("tail.get", code(tail->get), {word(plugin)}), 1u);

    // A block with a value event inside it.
    float left[64], right[64];
    // A small sawtooth with a period of seven frames, from 0 up to 0.5 * 6 / 7, about 0.43.
    for (int i = 0; i < 64; ++i)
        left[i] = right[i] = 0.5f * static_cast<float>(i % 7) / 7.0f;
    float* channels[2] = {left, right};
    // Input and output point to the same channel array, so the block is processed in place.
    AudioBuffer buffers[2] = {};
    buffers[0].channelCount = buffers[1].channelCount = 2;
    buffers[0].data32 = buffers[1].data32 = channels;
    HostEvents events;
    events.add(0, 17, 0.8);
    HostOutputEvents output;
    Process data{};
    data.framesCount = 64;
    data.audioInputs = &buffers[0];
    data.audioOutputs = &buffers[1];
    data.audioInputsCount = data.audioOutputsCount = 1;
    data.inEvents = events.list();
    data.outEvents = output.list();
    EXPECT_EQ(call("process", code(plugin->process), {word(plugin), word(&data)}),
              static_cast<std::uintptr_t>(kProcessContinue));
    // reset, like the other calls made here without a check on the answer, returns nothing; the
    // thunk still checks its stack and registers.
    call("reset", code(plugin->reset), {word(plugin)});

    EXPECT_EQ(call("params.count", code(params->count), {word(plugin)}), 6u);
    ParamInfo info{};
    EXPECT_EQ(flag(call("params.get_info", code(params->getInfo), {word(plugin), 5, word(&info)})),
              1u);
    EXPECT_STREQ(info.name, "Bypass");
    EXPECT_EQ(info.maxValue, 1.0);
    double value = -1.0;
    EXPECT_EQ(flag(call("params.get_value", code(params->getValue), {word(plugin), 0, word(&value)})),
              1u);
    // The event in the block above sent the double 0.8. The value is held as a float, so it reads
    // back as the float nearest to 0.8 widened again, not as 0.8 itself. That it is still there
    // also shows that reset keeps the values.
    EXPECT_EQ(value, static_cast<double>(0.8f));
    char text[32] = {};
    words = {word(plugin), 1};
    pushDouble(words, 0.25);
    words.push_back(word(text));
    words.push_back(sizeof text);
    EXPECT_EQ(flag(call("params.value_to_text", code(params->valueToText), words)), 1u);
    EXPECT_STREQ(text, "0.250000");
    EXPECT_EQ(flag(call("params.text_to_value", code(params->textToValue),
                        {word(plugin), 2, word("0.75"), word(&value)})),
              1u);
    // 0.75 is exact in binary, so here no rounding to float has to be allowed for.
    EXPECT_EQ(value, 0.75);
    events.clear();
    events.add(3, 0, 0.125);
    call("params.flush", code(params->flush), {word(plugin), word(events.list()), word(output.list())});

    WriteStream saved;
    EXPECT_EQ(flag(call("state.save", code(state->save), {word(plugin), word(saved.stream())})), 1u);
    // Five 4-byte floats make 20 bytes, and the bypass takes the remaining 6.
    EXPECT_EQ(saved.bytes.size(), 26u);  // the five values and the bypass
    ReadStream back(saved.bytes);
    EXPECT_EQ(flag(call("state.load", code(state->load), {word(plugin), word(back.stream())})), 1u);

    // Teardown runs in the reverse order of setup: processing stops before deactivation, and both
    // come before destroy. No table or plug-in pointer may be used after this point.
    call("stop_processing", code(plugin->stopProcessing), {word(plugin)});
    call("deactivate", code(plugin->deactivate), {word(plugin)});
    call("on_main_thread", code(plugin->onMainThread), {word(plugin)});
    call("destroy", code(plugin->destroy), {word(plugin)});
    call("deinit", code(entry->deinit), {});
}

TEST(ClapCallingConvention, EveryFunctionLeavesTheStackWhereTheCallerHadIt)
{
    // The whole life is repeated for each skew, since a function that realigns its stack may go
    // wrong at one misalignment and not at another.
    for (std::uintptr_t skew : kSkews)
        driveThroughThunk(skew);
}

}  // namespace

int main(int argc, char** argv) { return runTestsOnLibrary(module, "CLAP module", argc, argv); }
