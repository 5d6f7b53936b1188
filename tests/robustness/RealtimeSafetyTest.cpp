// The audio calls allocate nothing, lock nothing and make no system call. This program
// replaces the allocation functions and pthread_mutex_lock for everything it loads (it is
// linked with -rdynamic, so the plug-in's references bind here) and counts the calls made
// while an audio call runs. System calls are caught by a seccomp filter in a child process
// that does nothing but the audio work: every system call but the two it needs to return
// from a signal and to exit traps into a counting handler instead of reaching the kernel.
#include <dlfcn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "ClapHost.h"
#include "LoadedPlugin.h"
#include "Vst3Host.h"
#ifdef ZALVO_LV2_PATH
#include "Lv2Host.h"
#endif

namespace {

// Only the thread inside an audio call sets this; everything else runs with it clear.
std::atomic<bool> counting{false};
std::atomic<long> allocationCalls{0};
std::atomic<long> mutexLocks{0};
// Set while a test wants the heap to be out of memory: malloc then gives null.
std::atomic<bool> heapExhausted{false};

#ifndef ZALVO_SANITIZED
void noteAllocation()
{
    if (counting.load(std::memory_order_relaxed))
        allocationCalls.fetch_add(1, std::memory_order_relaxed);
}
#endif

}  // namespace

#ifndef ZALVO_SANITIZED
// The sanitizers own these functions in their builds; there the counting tests skip.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);

void* malloc(std::size_t size)
{
    noteAllocation();
    return heapExhausted.load(std::memory_order_relaxed) ? nullptr : __libc_malloc(size);
}
void free(void* block)
{
    noteAllocation();
    __libc_free(block);
}
void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    void* result = __libc_memalign(alignment, size);
    if (!result)
        return ENOMEM;
    *block = result;
    return 0;
}
void* valloc(std::size_t size)
{
    noteAllocation();
    return __libc_valloc(size);
}
void* pvalloc(std::size_t size)
{
    noteAllocation();
    return __libc_pvalloc(size);
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using LockProc = int (*)(pthread_mutex_t*);
    static LockProc next = reinterpret_cast<LockProc>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting.load(std::memory_order_relaxed))
        mutexLocks.fetch_add(1, std::memory_order_relaxed);
    return next(mutex);
}
}

// The plug-in allocates with malloc through its own operator new, which the replacements
// above see; these catch one that would use the program's.
void* operator new(std::size_t size)
{
    if (void* block = malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* block = aligned_alloc(static_cast<std::size_t>(alignment), size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { free(block); }
#endif

namespace {

constexpr float kSampleRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 705600.0f};
constexpr VstInt32 kBlockSizes[] = {1, 7, 57, 64, 960, 1023};
constexpr VstInt32 kLargestBlock = 1023;
constexpr int kRoundsPerRate = 48;

// What one audio run saw; lives in memory shared with the child process.
struct AudioRunCounts {
    long blocks = 0;
    long nonFiniteSamples = 0;
    long allocations = 0;
    long mutexLocks = 0;
    long systemCalls = 0;
    long lastSystemCall = -1;
    bool controlTrapped = false;
    bool finished = false;
};

// Input that reaches every branch of the audio path: music-like signal, silence the guard
// replaces, a non-finite sample, and a burst loud enough to overflow the curves at low
// drive, after which the state is reset at the block's end.
template <typename Sample>
void fillInput(StereoBlock<Sample>& block, int round)
{
    for (VstInt32 frame = 0; frame < block.frames(); ++frame) {
        const double phase = 0.037 * (frame + 131 * round);
        block.left[frame] = static_cast<Sample>(0.9 * std::sin(phase));
        block.right[frame] = static_cast<Sample>(1.3 * std::cos(1.7 * phase));
    }
    switch (round % 4) {
    case 1:
        std::fill(block.left.begin(), block.left.end(), Sample(0));
        break;
    case 2:
        block.right[block.frames() / 2] = static_cast<Sample>(NAN);
        break;
    case 3:
        block.left[0] = static_cast<Sample>(3e38);
        break;
    default:
        break;
    }
}

// Every control moves between blocks, through the standard range and beyond it.
void moveControls(const PluginInstance& instance, int round)
{
    constexpr float kSettings[] = {0.0f, 0.13f, 0.5f, 0.77f, 1.0f, 1.5f, -0.25f};
    constexpr int kSettingCount = sizeof kSettings / sizeof kSettings[0];
    for (VstInt32 index = 0; index < 5; ++index)
        instance.setParameter(index, kSettings[(round + 2 * index) % kSettingCount]);
}

template <typename Sample>
long countNonFinite(StereoBlock<Sample>& block)
{
    long count = 0;
    for (VstInt32 frame = 0; frame < block.frames(); ++frame)
        count += !std::isfinite(block.left[frame]) + !std::isfinite(block.right[frame]);
    return count;
}

// The host's part of the run: controls and rate change between the audio calls, all from
// buffers set up before; only the audio calls themselves are counted.
void runAudio(const PluginInstance& instance, AudioRunCounts& counts)
{
    StereoBlock<float> floatIn(kLargestBlock), floatOut(kLargestBlock);
    StereoBlock<double> doubleIn(kLargestBlock), doubleOut(kLargestBlock);
    float* floatInputs[2];
    float* floatOutputs[2];
    double* doubleInputs[2];
    double* doubleOutputs[2];
    for (float rate : kSampleRates) {
        instance.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        for (int round = 0; round < kRoundsPerRate; ++round) {
            const VstInt32 frames = kBlockSizes[round % std::size(kBlockSizes)];
            moveControls(instance, round);
            fillInput(floatIn, round);
            fillInput(doubleIn, round);
            floatInputs[0] = floatIn.left.data();
            floatInputs[1] = floatIn.right.data();
            floatOutputs[0] = floatOut.left.data();
            floatOutputs[1] = floatOut.right.data();
            doubleInputs[0] = doubleIn.left.data();
            doubleInputs[1] = doubleIn.right.data();
            doubleOutputs[0] = doubleOut.left.data();
            doubleOutputs[1] = doubleOut.right.data();

            counting.store(true, std::memory_order_relaxed);
            instance.process(floatInputs, floatOutputs, frames);
            instance.process(doubleInputs, doubleOutputs, frames);
            counting.store(false, std::memory_order_relaxed);
            counts.blocks += 2;
            counts.nonFiniteSamples += countNonFinite(floatOut) + countNonFinite(doubleOut);
        }
    }
    counts.allocations = allocationCalls.load();
    counts.mutexLocks = mutexLocks.load();
}

// The same through the VST3 module: controls arrive as points inside the block, bypass
// switches within it, so every block is cut into pieces. The points are set up before the
// call; only process() itself is counted.
void runVst3Audio(Vst3Plugin& plugin, AudioRunCounts& counts)
{
    constexpr float kSettings[] = {0.0f, 0.13f, 0.5f, 0.77f, 1.0f, 1.5f, -0.25f};
    constexpr int kSettingCount = sizeof kSettings / sizeof kSettings[0];
    StereoBlock<float> floatIn(kLargestBlock), floatOut(kLargestBlock);
    StereoBlock<double> doubleIn(kLargestBlock), doubleOut(kLargestBlock);
    HostParameterChanges changes;
    StereoProcess<float> floatCall(floatIn.channels(), floatOut.channels(), 0, changes.changes());
    StereoProcess<double> doubleCall(doubleIn.channels(), doubleOut.channels(), 0,
                                     changes.changes());
    for (float rate : kSampleRates) {
        plugin.restart(rate, kLargestBlock, vst3::kSample32);
        for (int round = 0; round < kRoundsPerRate; ++round) {
            const VstInt32 frames = kBlockSizes[round % std::size(kBlockSizes)];
            changes.clear();
            for (vst3::ParamId id = 0; id < 5; ++id)
                changes.add(id, static_cast<std::int32_t>((round * 7 + id * 13) % frames),
                            kSettings[(round + 2 * id) % kSettingCount]);
            changes.add(5, frames / 2, round % 3 == 0 ? 1.0 : 0.0);
            fillInput(floatIn, round);
            fillInput(doubleIn, round);
            floatCall.data.numSamples = frames;
            doubleCall.data.numSamples = frames;

            counting.store(true, std::memory_order_relaxed);
            call(plugin.processor, &vst3::AudioProcessorMethods::process, &floatCall.data);
            call(plugin.processor, &vst3::AudioProcessorMethods::process, &doubleCall.data);
            counting.store(false, std::memory_order_relaxed);
            counts.blocks += 2;
            counts.nonFiniteSamples += countNonFinite(floatOut) + countNonFinite(doubleOut);
        }
    }
    counts.allocations = allocationCalls.load();
    counts.mutexLocks = mutexLocks.load();
}

#ifdef ZALVO_LV2_PATH
// The same through the LV2 library: one instance per rate, as LV2 takes the rate when it is
// made, all made and activated beforehand. The control ports change between runs; each
// block is followed by a run of no frames, as hosts make to read the latency. Only run()
// itself is counted.
void runLv2Audio(const std::vector<std::unique_ptr<Lv2Instance>>& instances,
                 AudioRunCounts& counts)
{
    constexpr float kSettings[] = {0.0f, 0.13f, 0.5f, 0.77f, 1.0f, 1.5f, -0.25f};
    constexpr int kSettingCount = sizeof kSettings / sizeof kSettings[0];
    StereoBlock<float> in(kLargestBlock), out(kLargestBlock);
    for (const auto& instance : instances) {
        for (int round = 0; round < kRoundsPerRate; ++round) {
            const VstInt32 frames = kBlockSizes[round % std::size(kBlockSizes)];
            for (int index = 0; index < kParamCount; ++index)
                instance->controls[index] = kSettings[(round + 2 * index) % kSettingCount];
            fillInput(in, round);
            instance->connect(kPortInLeft, in.left.data());
            instance->connect(kPortInRight, in.right.data());
            instance->connect(kPortOutLeft, out.left.data());
            instance->connect(kPortOutRight, out.right.data());

            counting.store(true, std::memory_order_relaxed);
            instance->runConnected(static_cast<std::uint32_t>(frames));
            instance->runConnected(0);
            counting.store(false, std::memory_order_relaxed);
            counts.blocks += 2;
            counts.nonFiniteSamples += countNonFinite(out) + !(instance->latency == 1.0f);
        }
    }
    counts.allocations = allocationCalls.load();
    counts.mutexLocks = mutexLocks.load();
}
#endif

// The same through the CLAP module: value events inside the block, the bypass switching
// within it, the next block's first values through flush. The events are set up before the
// calls; only process() and flush() are counted.
void runClapAudio(ClapPlugin& plugin, AudioRunCounts& counts)
{
    constexpr float kSettings[] = {0.0f, 0.13f, 0.5f, 0.77f, 1.0f, 1.5f, -0.25f};
    constexpr int kSettingCount = sizeof kSettings / sizeof kSettings[0];
    StereoBlock<float> floatIn(kLargestBlock), floatOut(kLargestBlock);
    StereoBlock<double> doubleIn(kLargestBlock), doubleOut(kLargestBlock);
    HostEvents flushed;
    flushed.events.reserve(8);
    plugin.queued().events.reserve(8);
    for (float rate : kSampleRates) {
        plugin.restart(rate, kLargestBlock);
        for (int round = 0; round < kRoundsPerRate; ++round) {
            const VstInt32 frames = kBlockSizes[round % std::size(kBlockSizes)];
            for (clap::Id id = 0; id < 5; ++id)
                plugin.queueChange(id, static_cast<std::uint32_t>((round * 7 + id * 13) % frames),
                                   kSettings[(round + 2 * id) % kSettingCount]);
            std::sort(plugin.queued().events.begin(), plugin.queued().events.end(),
                      [](const clap::EventParamValue& a, const clap::EventParamValue& b) {
                          return a.header.time < b.header.time;
                      });
            plugin.queueChange(5, static_cast<std::uint32_t>(frames / 2), round % 3 == 0 ? 1.0 : 0.0);
            flushed.clear();
            flushed.add(static_cast<clap::Id>(round % 5), 0, kSettings[round % kSettingCount]);
            fillInput(floatIn, round);
            fillInput(doubleIn, round);

            counting.store(true, std::memory_order_relaxed);
            plugin.process(floatIn.channels(), floatOut.channels(), static_cast<std::uint32_t>(frames));
            plugin.params->flush(plugin.plugin, flushed.list(), plugin.output.list());
            plugin.process(doubleIn.channels(), doubleOut.channels(), static_cast<std::uint32_t>(frames));
            counting.store(false, std::memory_order_relaxed);
            counts.blocks += 2;
            counts.nonFiniteSamples += countNonFinite(floatOut) + countNonFinite(doubleOut);
        }
    }
    counts.allocations = allocationCalls.load();
    counts.mutexLocks = mutexLocks.load();
}

// Written by the signal handler of the child; the child has a single thread.
AudioRunCounts* childCounts = nullptr;

void countSystemCall(int, siginfo_t* info, void* context)
{
    ++childCounts->systemCalls;
    childCounts->lastSystemCall = info->si_syscall;
    // The call did not run; it returns "not implemented" to whoever made it.
    auto* registers = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    registers->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
#elif defined(__aarch64__)
    registers->uc_mcontext.regs[0] = static_cast<unsigned long long>(-ENOSYS);
#else
    registers->uc_mcontext.gregs[REG_EAX] = -ENOSYS;
#endif
}

constexpr std::uint32_t kOwnArchitecture =
#if defined(__x86_64__)
    AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    AUDIT_ARCH_AARCH64;
#else
    AUDIT_ARCH_I386;
#endif

// Everything traps except returning from the handler and the final exit_group, so each
// system call the audio work makes is seen and counted, futex (a contended lock) included.
bool installTrapFilter()
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOwnArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 3, 0),
#if defined(SYS_sigreturn)
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sigreturn, 2, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 2, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    struct sigaction action = {};
    action.sa_sigaction = countSystemCall;
    action.sa_flags = SA_SIGINFO;
    return sigaction(SIGSYS, &action, nullptr) == 0 &&
           prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

class RealtimeSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef ZALVO_SANITIZED
        GTEST_SKIP() << "the sanitizer run time owns the allocation functions and makes its own "
                        "system calls; the plain builds of both widths run this test";
#endif
        instance = startInstance(7);
        ASSERT_TRUE(instance);
        std::string error;
        module = Vst3Module::open(ZALVO_VST3_PATH, error);
        ASSERT_TRUE(module) << error;
        plugin = Vst3Plugin::create(*module, error);
        ASSERT_TRUE(plugin) << error;
        clapModule = ClapModule::open(ZALVO_CLAP_PATH, error);
        ASSERT_TRUE(clapModule) << error;
        clapPlugin = ClapPlugin::create(*clapModule, error);
        ASSERT_TRUE(clapPlugin) << error;
#ifdef ZALVO_LV2_PATH
        lv2 = Lv2Library::open(ZALVO_LV2_PATH, error);
        ASSERT_TRUE(lv2) << error;
        for (float rate : kSampleRates) {
            lv2Instances.push_back(Lv2Instance::create(lv2->descriptor, rate, error));
            ASSERT_TRUE(lv2Instances.back()) << error;
            lv2Instances.back()->activate();
        }
#endif
    }
    void TearDown() override
    {
        clapPlugin.reset();
        clapModule.reset();
        plugin.reset();
        module.reset();
#ifdef ZALVO_LV2_PATH
        lv2Instances.clear();
        lv2.reset();
#endif
    }

    // Every interface this build has, each with its audio run.
    std::vector<std::pair<const char*, std::function<void(AudioRunCounts&)>>> interfaces()
    {
        std::vector<std::pair<const char*, std::function<void(AudioRunCounts&)>>> runs = {
            {"VST 2.4", [this](AudioRunCounts& counts) { runAudio(*instance, counts); }},
            {"VST3", [this](AudioRunCounts& counts) { runVst3Audio(*plugin, counts); }},
            {"CLAP", [this](AudioRunCounts& counts) { runClapAudio(*clapPlugin, counts); }},
        };
#ifdef ZALVO_LV2_PATH
        runs.push_back({"LV2", [this](AudioRunCounts& counts) { runLv2Audio(lv2Instances, counts); }});
#endif
        return runs;
    }

    std::unique_ptr<PluginInstance> instance;
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Plugin> plugin;
    std::unique_ptr<ClapModule> clapModule;
    std::unique_ptr<ClapPlugin> clapPlugin;
#ifdef ZALVO_LV2_PATH
    std::unique_ptr<Lv2Library> lv2;
    std::vector<std::unique_ptr<Lv2Instance>> lv2Instances;
#endif
};

VstIntPtr versionOnlyHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

TEST_F(RealtimeSafety, CountingSeesThePluginsAllocationsAndLocks)
{
    // The counters must see what they claim to: the plug-in's own construction allocates.
    PluginLibrary::EntryProc entry = loadedPlugin().entry("VSTPluginMain");
    allocationCalls = 0;
    counting = true;
    AEffect* effect = entry(versionOnlyHost);
    counting = false;
    ASSERT_NE(effect, nullptr);
    EXPECT_GT(allocationCalls.load(), 0);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);

    mutexLocks = 0;
    std::mutex mutex;
    counting = true;
    mutex.lock();
    mutex.unlock();
    counting = false;
    EXPECT_EQ(mutexLocks.load(), 1);
}

TEST_F(RealtimeSafety, ACreationWithoutMemoryGivesNoEffect)
{
    PluginLibrary::EntryProc entry = loadedPlugin().entry("VSTPluginMain");
    allocationCalls = 0;
    counting = true;
    heapExhausted = true;
    AEffect* effect = entry(versionOnlyHost);
    heapExhausted = false;
    counting = false;
    EXPECT_GT(allocationCalls.load(), 0);
    EXPECT_EQ(effect, nullptr);
    if (effect)
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

#ifdef ZALVO_LV2_PATH
TEST_F(RealtimeSafety, AnLv2InstanceWithoutMemoryIsRefused)
{
    static const LV2_Feature* const kNoFeatures[] = {nullptr};
    allocationCalls = 0;
    counting = true;
    heapExhausted = true;
    LV2_Handle handle = lv2->descriptor->instantiate(lv2->descriptor, 48000.0, "/", kNoFeatures);
    heapExhausted = false;
    counting = false;
    EXPECT_GT(allocationCalls.load(), 0);
    EXPECT_EQ(handle, nullptr);
    if (handle)
        lv2->descriptor->cleanup(handle);
}
#endif

TEST_F(RealtimeSafety, AudioCallsAllocateNothingAndTakeNoLock)
{
    for (const auto& [name, run] : interfaces()) {
        SCOPED_TRACE(name);
        allocationCalls = 0;
        mutexLocks = 0;
        AudioRunCounts counts;
        run(counts);
        EXPECT_EQ(counts.blocks, 2L * kRoundsPerRate * std::size(kSampleRates));
        EXPECT_EQ(counts.nonFiniteSamples, 0);
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.mutexLocks, 0);
        std::printf("audio path (%s): %ld blocks, %ld allocation calls, %ld mutex locks\n", name,
                    counts.blocks, counts.allocations, counts.mutexLocks);
    }
}

// Runs the audio work in a child that traps every system call.
template <typename Run>
void expectNoSystemCall(Run run)
{
    void* shared = mmap(nullptr, sizeof(AudioRunCounts), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* counts = new (shared) AudioRunCounts();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        childCounts = counts;
        if (installTrapFilter()) {
            // One deliberate call proves the filter traps and the handler counts.
            syscall(SYS_getpid);
            counts->controlTrapped = counts->systemCalls == 1;
            counts->systemCalls = 0;
            counts->lastSystemCall = -1;
            run(*counts);
            counts->finished = true;
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(counts->controlTrapped) << "the seccomp filter did not trap a system call";
    EXPECT_TRUE(counts->finished);
    EXPECT_EQ(counts->blocks, 2L * kRoundsPerRate * std::size(kSampleRates));
    EXPECT_EQ(counts->systemCalls, 0) << "last system call number " << counts->lastSystemCall;
    EXPECT_EQ(counts->nonFiniteSamples, 0);
    std::printf("audio path under seccomp: %ld blocks, %ld system calls\n", counts->blocks,
                counts->systemCalls);
    munmap(shared, sizeof(AudioRunCounts));
}

TEST_F(RealtimeSafety, AudioCallsMakeNoSystemCall)
{
    for (const auto& [name, run] : interfaces()) {
        SCOPED_TRACE(name);
        expectNoSystemCall(run);
    }
}

}  // namespace
