// An i386 host may call with the stack aligned to 4 bytes only. Every function the host can
// call is called here through a thunk that leaves the stack pointer at 4 modulo 16 at the
// call, where a 16-byte-aligned caller would leave 0: the plug-in must realign before its
// SSE2 code keeps 16-byte values on the stack, and compute the same bits as when called
// from an aligned stack.
#include <cstdint>
#include <cstring>
#include <vector>

#include "LoadedPlugin.h"

// zalvoMisalignedCall(function, words, count): calls function with `count` 32-bit argument
// words, the stack pointer at 4 modulo 16 at the call; gives back what the function returns
// (in eax, or in the x87 top for the float-returning name).
__asm__(R"(
    .text
    .p2align 4
    .type zalvoMisalignedCall, @function
    .type zalvoMisalignedCallFloat, @function
zalvoMisalignedCall:
zalvoMisalignedCallFloat:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal 0(,%ecx,4), %edx
    movl %esp, %edi
    subl %edx, %edi
    subl $64, %edi
    andl $-16, %edi
    addl $4, %edi
    movl %edi, %esp
    cld
    rep movsl
    call *%eax
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
    .size zalvoMisalignedCall, .-zalvoMisalignedCall
    .size zalvoMisalignedCallFloat, .-zalvoMisalignedCallFloat
)");

extern "C" std::intptr_t zalvoMisalignedCall(const void* function, const std::uint32_t* words,
                                             int count);
extern "C" float zalvoMisalignedCallFloat(const void* function, const std::uint32_t* words,
                                          int count);

namespace {

constexpr int kFrames = 300;
constexpr unsigned kSeed = 5;

template <typename Value>
std::uint32_t word(Value value)
{
    static_assert(sizeof(Value) == 4, "every argument is one 32-bit word on i386");
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

VstIntPtr versionOnlyHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The host's side of the record, each call made from a misaligned stack.
struct MisalignedHost {
    AEffect* effect;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) const
    {
        const std::uint32_t words[] = {word(effect), word(opcode), word(index),
                                       word(value),  word(ptr),    word(opt)};
        return zalvoMisalignedCall(reinterpret_cast<const void*>(effect->dispatcher), words, 6);
    }
    template <typename Sample, typename Proc>
    void process(Proc proc, Sample** inputs, Sample** outputs, VstInt32 frames) const
    {
        const std::uint32_t words[] = {word(effect), word(inputs), word(outputs), word(frames)};
        zalvoMisalignedCall(reinterpret_cast<const void*>(proc), words, 4);
    }
    void setParameter(VstInt32 index, float value) const
    {
        const std::uint32_t words[] = {word(effect), word(index), word(value)};
        zalvoMisalignedCall(reinterpret_cast<const void*>(effect->setParameter), words, 3);
    }
    float getParameter(VstInt32 index) const
    {
        const std::uint32_t words[] = {word(effect), word(index)};
        return zalvoMisalignedCallFloat(reinterpret_cast<const void*>(effect->getParameter),
                                        words, 2);
    }
};

template <typename Sample>
void fill(StereoBlock<Sample>& block, int round)
{
    for (int i = 0; i < block.frames(); ++i) {
        block.left[i] = static_cast<Sample>(((i * 37 + round) % 200 - 100) / 80.0);
        block.right[i] = static_cast<Sample>(((i * 11 + 3 * round) % 150 - 75) / 50.0);
    }
}

TEST(MisalignedStack, EveryEntryRealignsAndComputesTheSameBits)
{
    const std::uint32_t entryWords[] = {word(&versionOnlyHost)};
    std::srand(kSeed);
    auto* effect = reinterpret_cast<AEffect*>(zalvoMisalignedCall(
        reinterpret_cast<const void*>(loadedPlugin().entry("VSTPluginMain")), entryWords, 1));
    ASSERT_NE(effect, nullptr);
    const MisalignedHost host{effect};
    auto aligned = startInstance(kSeed, 48000.0f, kFrames);
    ASSERT_TRUE(aligned);

    host.dispatch(effOpen);
    host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch(effSetBlockSize, 0, kFrames);
    host.dispatch(effMainsChanged, 0, 1);
    const float settings[] = {0.8f, 0.3f, 0.65f, 0.9f, 0.7f};
    for (VstInt32 index = 0; index < 5; ++index) {
        host.setParameter(index, settings[index]);
        aligned->setParameter(index, settings[index]);
        EXPECT_EQ(host.getParameter(index), settings[index]);
        char text[64] = {};
        host.dispatch(effGetParamDisplay, index, 0, text);
        EXPECT_EQ(std::string(text), aligned->text(effGetParamDisplay, index));
    }
    void* chunk = nullptr;
    EXPECT_EQ(host.dispatch(effGetChunk, 0, 0, &chunk), 20);

    StereoBlock<float> floatIn(kFrames), floatOut(kFrames), floatExpected(kFrames);
    StereoBlock<double> doubleIn(kFrames), doubleOut(kFrames), doubleExpected(kFrames);
    for (int round = 0; round < 4; ++round) {
        fill(floatIn, round);
        fill(doubleIn, round);
        host.process(effect->processReplacing, floatIn.channels(), floatOut.channels(), kFrames);
        aligned->process(floatIn.channels(), floatExpected.channels(), kFrames);
        host.process(effect->processDoubleReplacing, doubleIn.channels(), doubleOut.channels(),
                     kFrames);
        aligned->process(doubleIn.channels(), doubleExpected.channels(), kFrames);
        EXPECT_EQ(std::memcmp(floatOut.left.data(), floatExpected.left.data(), kFrames * 4), 0);
        EXPECT_EQ(std::memcmp(floatOut.right.data(), floatExpected.right.data(), kFrames * 4), 0);
        EXPECT_EQ(std::memcmp(doubleOut.left.data(), doubleExpected.left.data(), kFrames * 8), 0);
        EXPECT_EQ(std::memcmp(doubleOut.right.data(), doubleExpected.right.data(), kFrames * 8),
                  0);
    }
    host.process(effect->process, floatIn.channels(), floatOut.channels(), kFrames);
    host.dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(host.dispatch(effClose), 1);
}

}  // namespace
