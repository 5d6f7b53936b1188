// Every VST3 entry and method a host calls, made through a thunk of our own that copies the
// arguments to the stack the way the platform's convention says, and then measures the
// stack pointer and the callee-saved registers. On 32-bit Windows every method is __stdcall:
// the callee pops its arguments, so the stack moves by exactly their size; on Linux i386
// (cdecl) and 64-bit Windows it does not move. On i386 each call is made with every stack
// misalignment a host may leave.
// Usage: zalvo_vst3_calling_convention_tests <Zalvo.vst3 module> [GoogleTest options]
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "LibraryTestMain.h"
#include "StackCheckedCall.h"
#include "Vst3Host.h"

using namespace vst3;

namespace {

// Empty until main hands it to runTestsOnLibrary, so nothing may use it while statics are being
// initialised.
std::unique_ptr<Vst3Module> module;

// A call whose callee pops its arguments moves the stack by their size.
constexpr bool kCalleePops = kWindows && sizeof(void*) == 4;

// The slot of an interface's method table, as the function it holds.
template <typename Methods, typename Slot>
const void* slotOf(Interface<Methods>* object, Slot Methods::*slot)
{
    // Naming the slot by a pointer to member lets the table's type set its position, so a method
    // of another interface does not compile instead of calling a neighbouring slot.
    return reinterpret_cast<const void*>(object->methods->*slot);
}
template <typename Methods>
const void* unknownSlot(Interface<Methods>* object, int index)
{
    // The cast relies on every method table beginning with the same three slots as UnknownMethods,
    // whichever interface the object is. The index must be 0 for queryInterface, 1 for addRef or 2
    // for release.
    const auto* unknown = reinterpret_cast<const UnknownMethods*>(object->methods);
    const void* slots[] = {reinterpret_cast<const void*>(unknown->queryInterface),
                           reinterpret_cast<const void*>(unknown->addRef),
                           reinterpret_cast<const void*>(unknown->release)};
    return slots[index];
}

// Makes calls at one fixed stack misalignment. The words are the arguments as the callee gets
// them, the object first and one entry per machine word, which is why doubles go in through
// pushDouble: on a 32-bit build one of them fills two entries.
struct Caller {
    std::uintptr_t skew;
    // Calls and checks the stack and registers; gives the callee's integer answer. A double
    // answer on i386 comes on the x87 stack and is taken off it there.
    std::uintptr_t operator()(const char* what, const void* function,
                              const std::vector<std::uintptr_t>& words,
                              bool returnsDouble = false) const
    {
        CallResult result{};
        const std::intptr_t change =
            stackCheckedCall(function, words.data(), words.size(), skew, &result, returnsDouble);
        // process, for example, takes the object and the data, two words, so on 32-bit Windows the
        // stack has to move by 8 bytes; elsewhere the expected movement is 0.
        const std::intptr_t popped =
            kCalleePops ? static_cast<std::intptr_t>(words.size() * sizeof(std::uintptr_t)) : 0;
        // These are EXPECT and not ASSERT because the function has to return the callee's answer,
        // and ASSERT only works where nothing is returned. A mismatch is recorded and the drive
        // goes on.
        EXPECT_EQ(change, popped) << what << " (skew " << skew << ")";
        EXPECT_EQ(result.registersKept, 1) << what << " changed a callee-saved register";
        return result.value;
    }
};

// Takes one object through a host's whole use of it: factory, entry functions, creation, setup, a
// block, the controller, the state and the releases. Later calls need the pointers earlier ones
// produced, so the steps that yield a pointer are ASSERTs, which end the drive before a null one
// is followed.
void driveThroughThunk(std::uintptr_t skew)
{
    SCOPED_TRACE("skew " + std::to_string(skew));
    const Caller call{skew};
    // The thunk returns a whole register, while a Result is narrower on 64-bit builds, so only its
    // own bits may be compared.
    auto answer = [](std::uintptr_t value) { return static_cast<Result>(value); };

    auto* factory = reinterpret_cast<Factory*>(
        call("GetPluginFactory", reinterpret_cast<const void*>(module->getPluginFactory), {}));
    ASSERT_NE(factory, nullptr);
    // On Windows InitDll and ExitDll are optional exports and are called only when found.
    // ModuleEntry and ModuleExit in the other branch have to exist, so their symbols are used
    // directly.
    if (kWindows) {
        if (const void* init = module->symbol("InitDll")) {
            // The function returns a one-byte bool and the rest of the register is not defined by
            // the convention, hence the mask. The same holds for the other entry and exit
            // functions.
            EXPECT_EQ(call("InitDll", init, {}) & 0xff, 1u);
        }
        if (const void* exit = module->symbol("ExitDll")) {
            EXPECT_EQ(call("ExitDll", exit, {}) & 0xff, 1u);
        }
    } else {
        EXPECT_EQ(call("ModuleEntry", module->symbol("ModuleEntry"), {0}) & 0xff, 1u);
        EXPECT_EQ(call("ModuleExit", module->symbol("ModuleExit"), {}) & 0xff, 1u);
    }

    FactoryInfo info{};
    EXPECT_EQ(answer(call("getFactoryInfo", slotOf(factory, &FactoryMethods::getFactoryInfo),
                          {word(factory), word(&info)})),
              kOk);
    EXPECT_EQ(call("countClasses", slotOf(factory, &FactoryMethods::countClasses), {word(factory)}),
              1u);
    ClassInfo2 classInfo{};
    EXPECT_EQ(answer(call("getClassInfo2", slotOf(factory, &FactoryMethods::getClassInfo2),
                          {word(factory), 0, word(&classInfo)})),
              kOk);
    void* object = nullptr;
    ASSERT_EQ(answer(call("createInstance", slotOf(factory, &FactoryMethods::createInstance),
                          {word(factory), word(classInfo.cid), word(kComponentId.bytes),
                           word(&object)})),
              kOk);
    auto* component = static_cast<Component*>(object);
    EXPECT_EQ(answer(call("initialize", slotOf(component, &ComponentMethods::initialize),
                          {word(component), 0})),
              kOk);
    void* processorFace = nullptr;
    void* controllerFace = nullptr;
    ASSERT_EQ(answer(call("queryInterface", unknownSlot(component, 0),
                          {word(component), word(kAudioProcessorId.bytes), word(&processorFace)})),
              kOk);
    ASSERT_EQ(answer(call("queryInterface", unknownSlot(component, 0),
                          {word(component), word(kEditControllerId.bytes), word(&controllerFace)})),
              kOk);
    auto* processor = static_cast<AudioProcessor*>(processorFace);
    auto* controller = static_cast<EditController*>(controllerFace);

    EXPECT_EQ(call("getBusCount", slotOf(component, &ComponentMethods::getBusCount),
                   {word(component), word(std::intptr_t{kAudio}), word(std::intptr_t{kInput})}),
              1u);
    BusInfo bus{};
    EXPECT_EQ(answer(call("getBusInfo", slotOf(component, &ComponentMethods::getBusInfo),
                          {word(component), word(std::intptr_t{kAudio}),
                           word(std::intptr_t{kOutput}), 0, word(&bus)})),
              kOk);
    EXPECT_EQ(answer(call("activateBus", slotOf(component, &ComponentMethods::activateBus),
                          {word(component), word(std::intptr_t{kAudio}),
                           word(std::intptr_t{kInput}), 0, 1})),
              kOk);
    SpeakerArrangement stereo = kStereo;
    EXPECT_EQ(answer(call("setBusArrangements",
                          slotOf(processor, &AudioProcessorMethods::setBusArrangements),
                          {word(processor), word(&stereo), 1, word(&stereo), 1})),
              kOk);
    EXPECT_EQ(answer(call("canProcessSampleSize",
                          slotOf(processor, &AudioProcessorMethods::canProcessSampleSize),
                          {word(processor), 0})),
              kOk);
    // The order of a host: set up while inactive, then activate, then switch processing on. The
    // end of this function undoes the last two in reverse.
    ProcessSetup setup{0, kSample32, 64, 48000.0};
    EXPECT_EQ(answer(call("setupProcessing",
                          slotOf(processor, &AudioProcessorMethods::setupProcessing),
                          {word(processor), word(&setup)})),
              kOk);
    EXPECT_EQ(answer(call("setActive", slotOf(component, &ComponentMethods::setActive),
                          {word(component), 1})),
              kOk);
    EXPECT_EQ(answer(call("setProcessing", slotOf(processor, &AudioProcessorMethods::setProcessing),
                          {word(processor), 1})),
              kOk);
    EXPECT_EQ(call("getLatencySamples", slotOf(processor, &AudioProcessorMethods::getLatencySamples),
                   {word(processor)}),
              1u);
    EXPECT_NE(call("getTailSamples", slotOf(processor, &AudioProcessorMethods::getTailSamples),
                   {word(processor)}),
              0u);

    // A block with a parameter point inside it.
    float left[64] = {};
    float right[64] = {};
    // Seven steps from 0 to about 0.43, repeated, so the block is neither silent nor near full
    // scale.
    for (int i = 0; i < 64; ++i)
        left[i] = right[i] = 0.5f * static_cast<float>(i % 7) / 7.0f;
    float* channels[2] = {left, right};
    HostParameterChanges changes;
    // The point at frame 17 splits the block into 17 and 47 frames. Reading it also makes the
    // module call back into the host's queue objects, so calls go in both directions during this
    // process.
    changes.add(0, 17, 0.8);
    StereoProcess<float> block(channels, channels, 64, changes.changes());
    EXPECT_EQ(answer(call("process", slotOf(processor, &AudioProcessorMethods::process),
                          {word(processor), word(&block.data)})),
              kOk);

    EXPECT_EQ(call("getParameterCount", slotOf(controller, &EditControllerMethods::getParameterCount),
                   {word(controller)}),
              6u);
    ParameterInfo parameter{};
    EXPECT_EQ(answer(call("getParameterInfo",
                          slotOf(controller, &EditControllerMethods::getParameterInfo),
                          {word(controller), 5, word(&parameter)})),
              kOk);
    String128 text{};
    // On i386 this comes to five words: the controller, the identifier, two halves of the double
    // and the text. On 32-bit Windows the callee therefore has to pop 20 bytes, and a double
    // counted as one word would show up as a difference of 4.
    std::vector<std::uintptr_t> words = {word(controller), 1};
    pushDouble(words, 0.25);
    words.push_back(word(text));
    EXPECT_EQ(answer(call("getParamStringByValue",
                          slotOf(controller, &EditControllerMethods::getParamStringByValue), words)),
              kOk);
    EXPECT_EQ(utf8Of(text), "0.250000");
    words = {word(controller), 2};
    pushDouble(words, 0.75);
    EXPECT_EQ(answer(call("setParamNormalized",
                          slotOf(controller, &EditControllerMethods::setParamNormalized), words)),
              kOk);
    // With returnsDouble set, the answer is not in the integer word the call gives back, so the
    // result is dropped here and only the stack and the registers are checked. The value itself is
    // compared below.
    call("getParamNormalized", slotOf(controller, &EditControllerMethods::getParamNormalized),
         {word(controller), 2}, true);
    words = {word(controller), 3};
    pushDouble(words, 0.5);
    call("normalizedParamToPlain", slotOf(controller, &EditControllerMethods::normalizedParamToPlain),
         words, true);
    // The double answers themselves, through the interface as the harness calls it.
    EXPECT_EQ(vst3::ParamValue(
                  controller->methods->getParamNormalized(controller, ParamId{2})),
              0.75);

    MemoryStream saved;
    EXPECT_EQ(answer(call("getState", slotOf(component, &ComponentMethods::getState),
                          {word(component), word(saved.stream())})),
              kOk);
    EXPECT_EQ(saved.bytes.size(), 26u);  // the five values and the bypass
    MemoryStream back(saved.bytes);
    EXPECT_EQ(answer(call("setComponentState",
                          slotOf(controller, &EditControllerMethods::setComponentState),
                          {word(controller), word(back.stream())})),
              kOk);

    call("setProcessing", slotOf(processor, &AudioProcessorMethods::setProcessing),
         {word(processor), 0});
    call("setActive", slotOf(component, &ComponentMethods::setActive), {word(component), 0});
    call("terminate", slotOf(controller, &EditControllerMethods::terminate), {word(controller)});
    call("terminate", slotOf(component, &ComponentMethods::terminate), {word(component)});
    // Creation gave one reference and the two queries one each, all on a single count, so
    // releasing through three different interfaces reads 2, 1, 0. The object must not be used
    // after the last of them.
    EXPECT_EQ(call("release", unknownSlot(component, 2), {word(component)}), 2u);
    EXPECT_EQ(call("release", unknownSlot(controller, 2), {word(controller)}), 1u);
    EXPECT_EQ(call("release", unknownSlot(processor, 2), {word(processor)}), 0u);
    call("release", unknownSlot(factory, 2), {word(factory)});
}

TEST(Vst3CallingConvention, EveryMethodKeepsTheStackAsItsConventionSays)
{
    // Each misalignment gets a whole drive with an object of its own, so a failure at one skew
    // leaves no state behind for the next.
    for (std::uintptr_t skew : kSkews)
        driveThroughThunk(skew);
}

}  // namespace

int main(int argc, char** argv) { return runTestsOnLibrary(module, "VST3 module", argc, argv); }
