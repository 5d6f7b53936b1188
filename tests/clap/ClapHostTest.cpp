// The CLAP module as a host sees it: the built file is loaded, its clap_entry read, and the
// plug-in driven only through the structs and extension tables it hands out. Where the
// answer is a sound, it is compared bit for bit with the VST 2.4 library of the same build
// driven with the same values and cut at the same frames (and, for the bypass, with the
// VST3 module).
// Usage: zalvo_clap_tests <Zalvo.clap> <VST 2.4 library> <VST3 module> [GoogleTest options]
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#ifndef _WIN32
#include <thread>
#endif
#include <vector>

#include "ChunkBytes.h"
#include "ClapHost.h"
#include "HostileValues.h"
#include "PluginHost.h"
#include "StereoSignal.h"
#include "Vst2Chunks.h"
#include "Vst3Host.h"

using namespace clap;

namespace {

// Opened and closed by main, which runs no test unless all three are there. The tests therefore
// use them unchecked, but a plug-in made from one has to be gone before main closes it.
std::unique_ptr<ClapModule> module;
std::unique_ptr<PluginLibrary> vst2;
std::unique_ptr<Vst3Module> vst3Module;

constexpr Id kBypassId = 5;
// In parameter order, with the fifth at full. The bypass is not among them: its identifier is the
// next one after these five.
constexpr std::array<float, kChunkValues> kDefaults = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The seeding has to come directly before the creation: a call to rand() in between would give the
// two instances under comparison different noise. On failure the test is marked failed and null is
// returned, so callers still check the pointer.
std::unique_ptr<ClapPlugin> makePlugin(unsigned seed = 1)
{
    std::srand(seed);  // the noise seeds: the same for the VST 2.4 instance made with it
    std::string error;
    auto plugin = ClapPlugin::create(*module, error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// The VST 2.4 side of a comparison, already started at the given rate. The rate is a float because
// that is how VST 2.4 passes it; the rates used here are whole numbers that a float holds exactly.
std::unique_ptr<PluginInstance> makeVst2(unsigned seed, float rate, VstInt32 block = 4096)
{
    std::srand(seed);
    std::string error;
    auto instance = PluginInstance::create(vst2->entry("VSTPluginMain"), error);
    EXPECT_TRUE(instance) << error;
    if (instance)
        instance->start(rate, block);
    return instance;
}

// VST 2.4 can only show the text of the value currently set, so the value is set first. The
// reference's parameter stays changed afterwards.
std::string vst2Display(PluginInstance& reference, int index, float value)
{
    reference.setParameter(index, value);
    return reference.text(effGetParamDisplay, index);
}

// The five values only, without the bypass, narrowed to float so that they compare directly with
// what a state holds.
std::array<float, kChunkValues> valuesOf(const ClapPlugin& plugin)
{
    std::array<float, kChunkValues> values{};
    for (Id id = 0; id < kChunkValues; ++id)
        values[id] = static_cast<float>(plugin.value(id));
    return values;
}

// ---------------------------------------------------------------------------------------
// Entry, factory and descriptor.

TEST(Entry, OneFactoryAndNothingElse)
{
    const PluginEntry* entry = module->entry;
    EXPECT_EQ(entry->clapVersion.major, 1u);
    EXPECT_EQ(entry->clapVersion.minor, 2u);
    EXPECT_EQ(entry->clapVersion.revision, 10u);
    // Hosts scan and then load again: init and deinit nest.
    EXPECT_TRUE(entry->init(module->path.c_str()));
    // A null path is accepted as well, so init may not depend on where the module lies.
    EXPECT_TRUE(entry->init(nullptr));
    EXPECT_EQ(entry->getFactory(kPluginFactoryId), module->factory);
    entry->deinit();
    entry->deinit();
    // The two deinits undo only the two inits above. The factory still has to be handed out,
    // because the module was in use before this test began.
    EXPECT_EQ(entry->getFactory(kPluginFactoryId), module->factory);
    // Identifiers are compared whole: one that merely resembles the factory's is refused, and a
    // null one is answered with null and not read.
    for (const char* other : {"clap.preset-discovery-factory/2", "clap.plugin-factory/2", "",
                              static_cast<const char*>(nullptr)})
        EXPECT_EQ(entry->getFactory(other), nullptr) << (other ? other : "null");

    const PluginFactory* factory = module->factory;
    EXPECT_EQ(factory->getPluginCount(factory), 1u);
    EXPECT_NE(factory->getPluginDescriptor(factory, 0), nullptr);
    EXPECT_EQ(factory->getPluginDescriptor(factory, 1), nullptr);
    // Read as a signed number this index is -1, so a check done in signed arithmetic with only an
    // upper bound would let it through.
    EXPECT_EQ(factory->getPluginDescriptor(factory, 0xFFFFFFFFu), nullptr);
}

TEST(Entry, TheDescriptor)
{
    const PluginDescriptor* d = module->factory->getPluginDescriptor(module->factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clapVersion.major, 1u);
    EXPECT_EQ(d->clapVersion.minor, 2u);
    EXPECT_EQ(d->clapVersion.revision, 10u);
    EXPECT_STREQ(d->id, "com.kordavelle.zalvo");  // in every saved project: never changes
    EXPECT_STREQ(d->name, "Zalvo");
    EXPECT_STREQ(d->vendor, "kordavelle");
    EXPECT_STREQ(d->version, "1.0.0");
    for (const char* text : {d->url, d->manualUrl, d->supportUrl, d->description})
        EXPECT_NE(text, nullptr);
    std::vector<std::string> features;
    // The list has no count and ends with a null pointer. The comparison below also fixes the
    // order of the entries.
    for (const char* const* feature = d->features; *feature; ++feature)
        features.push_back(*feature);
    EXPECT_EQ(features,
              (std::vector<std::string>{"audio-effect", "equalizer", "distortion", "stereo"}));
}

TEST(Entry, CreationRefusesWhatIsNotItsOwnAndCallsNoHost)
{
    const PluginFactory* factory = module->factory;
    HostSide side;
    EXPECT_EQ(factory->createPlugin(factory, side.host(), "com.kordavelle.zalvo2"), nullptr);
    EXPECT_EQ(factory->createPlugin(factory, side.host(), ""), nullptr);
    EXPECT_EQ(factory->createPlugin(factory, side.host(), nullptr), nullptr);
    EXPECT_EQ(factory->createPlugin(factory, nullptr, "com.kordavelle.zalvo"), nullptr);
    HostSide early;
    early.face.clapVersion = {0, 9, 0};  // before 1.0: another interface
    EXPECT_EQ(factory->createPlugin(factory, early.host(), "com.kordavelle.zalvo"), nullptr);

    const Plugin* plugin = factory->createPlugin(factory, side.host(), "com.kordavelle.zalvo");
    ASSERT_NE(plugin, nullptr);
    // CLAP lets a plug-in call its host from init on, not during creation. The host side notes
    // what it was asked, and by now that list has to be empty.
    EXPECT_TRUE(side.asked.empty()) << "asked the host before init";
    // The very same descriptor, not a copy, so it stays valid for as long as the factory's does.
    EXPECT_EQ(plugin->desc, factory->getPluginDescriptor(factory, 0));
    for (auto function : {reinterpret_cast<const void*>(plugin->init),
                          reinterpret_cast<const void*>(plugin->destroy),
                          reinterpret_cast<const void*>(plugin->activate),
                          reinterpret_cast<const void*>(plugin->deactivate),
                          reinterpret_cast<const void*>(plugin->startProcessing),
                          reinterpret_cast<const void*>(plugin->stopProcessing),
                          reinterpret_cast<const void*>(plugin->reset),
                          reinterpret_cast<const void*>(plugin->process),
                          reinterpret_cast<const void*>(plugin->getExtension),
                          reinterpret_cast<const void*>(plugin->onMainThread)})
        EXPECT_NE(function, nullptr);
    EXPECT_TRUE(plugin->init(plugin));
    plugin->onMainThread(plugin);
    plugin->destroy(plugin);  // never activated, as a scanner does
}

TEST(Entry, TheExtensionsAndNoOthers)
{
    auto plugin = makePlugin();
    auto other = makePlugin();
    ASSERT_TRUE(plugin && other);
    const Plugin* p = plugin->plugin;
    for (const char* id : {kAudioPortsId, kParamsId, kStateId, kLatencyId, kTailId}) {
        EXPECT_NE(p->getExtension(p, id), nullptr) << id;
        // Two instances give out the same tables. The tables can hold nothing that belongs to one
        // instance; the plug-in passed with each call tells them apart.
        EXPECT_EQ(p->getExtension(p, id), other->plugin->getExtension(other->plugin, id)) << id;
    }
    for (const char* id : {"clap.gui", "clap.note-ports", "clap.render", "clap.params/2",
                           "clap.state-context/2", "clap.audio-ports-config", "clap", ""})
        EXPECT_EQ(p->getExtension(p, id), nullptr) << id;
    EXPECT_EQ(p->getExtension(p, nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------
// Ports, latency and tail.

TEST(Ports, OneStereoPairEachWay)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    const Plugin* p = plugin->plugin;
    for (bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        EXPECT_EQ(plugin->ports->count(p, input), 1u);
        AudioPortInfo info;
        // Filled with a byte that is not zero, so a field the plug-in forgets to write fails its
        // comparison instead of passing as a zero.
        std::memset(&info, 0x5a, sizeof info);
        ASSERT_TRUE(plugin->ports->get(p, 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, input ? "Stereo In" : "Stereo Out");
        EXPECT_EQ(info.flags, kPortIsMain | kPortSupports64Bits | kPortRequiresCommonSampleSize);
        EXPECT_EQ(info.channelCount, 2u);
        EXPECT_STREQ(info.portType, "stereo");
        // Names the port of the other direction that may share this one's buffers. Both ports have
        // the identifier 0, so this allows processing in place, which the tests below do.
        EXPECT_EQ(info.inPlacePair, 0u);
        EXPECT_FALSE(plugin->ports->get(p, 1, input, &info));
        EXPECT_FALSE(plugin->ports->get(p, 0, input, nullptr));
    }
}

TEST(Ports, LatencyOneFrameAndTheTailOfVst3)
{
    for (double rate : {44100.0, 48000.0, 192000.0, 768000.0}) {
        SCOPED_TRACE(rate);
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->start(rate));
        // The latency is one frame at each rate, while the tail may change with the rate. Both are
        // read after start because that is where the plug-in learns the rate.
        EXPECT_EQ(plugin->latency->get(plugin->plugin), 1u);
        std::string error;
        auto reference = Vst3Plugin::create(*vst3Module, error);
        ASSERT_TRUE(reference) << error;
        reference->start(rate, 4096, vst3::kSample32);
        EXPECT_EQ(plugin->tail->get(plugin->plugin),
                  call(reference->processor, &vst3::AudioProcessorMethods::getTailSamples));
        EXPECT_GT(plugin->tail->get(plugin->plugin), 1u);
    }
}

// ---------------------------------------------------------------------------------------
// Parameters.

TEST(Parameters, TheTable)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    const Plugin* p = plugin->plugin;
    ASSERT_EQ(plugin->params->count(p), 6u);
    const struct {
        const char* name;
        std::uint32_t flags;
        double defaultValue;
    } expected[] = {{"High", 32, 0.5}, {"HMid", 32, 0.5}, {"LMid", 32, 0.5},
                    {"Bass", 32, 0.5}, {"Out", 32, 1.0},  {"Bypass", 32 | 16 | 1, 0.0}};
    auto reference = makeVst2(1, 44100);
    ASSERT_TRUE(reference);
    for (std::uint32_t index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        ParamInfo info;
        std::memset(&info, 0x5a, sizeof info);
        ASSERT_TRUE(plugin->params->getInfo(p, index, &info));
        // Identifier and index are the same number in this plug-in, so the tests below pass either
        // one as the other.
        EXPECT_EQ(info.id, index);
        EXPECT_EQ(info.flags, expected[index].flags);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.name, expected[index].name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.minValue, 0.0);
        EXPECT_EQ(info.maxValue, 1.0);
        EXPECT_EQ(info.defaultValue, expected[index].defaultValue);
        EXPECT_EQ(plugin->value(info.id), expected[index].defaultValue);
        // The bypass has no VST 2.4 counterpart, so only the first five names can be compared.
        if (index < 5) {
            EXPECT_EQ(reference->text(effGetParamName, static_cast<VstInt32>(index)), info.name);
        }
    }
    ParamInfo info{};
    EXPECT_FALSE(plugin->params->getInfo(p, 6, &info));
    EXPECT_FALSE(plugin->params->getInfo(p, 0, nullptr));
    double value = 0.0;
    // The first identifier past the end, one that turns negative in a signed 32-bit integer, and
    // the one CLAP reserves for no parameter.
    for (Id unknown : {Id{6}, Id{0x80000000u}, kInvalidId})
        EXPECT_FALSE(plugin->params->getValue(p, unknown, &value));
    EXPECT_FALSE(plugin->params->getValue(p, 0, nullptr));
}

TEST(Parameters, TextsAreTheVst24Display)
{
    auto plugin = makePlugin();
    auto reference = makeVst2(1, 44100);
    ASSERT_TRUE(plugin && reference);
    // 4001 values for five parameters make 20005 comparisons. The ASSERT stops at the first
    // mismatch, where an EXPECT could print thousands.
    for (int step = 0; step <= 4000; ++step) {
        const float value = static_cast<float>(step) / 4000.0f;
        for (Id id = 0; id < 5; ++id)
            ASSERT_EQ(plugin->text(id, value), vst2Display(*reference, static_cast<int>(id), value))
                << "value " << value << ", parameter " << id;
    }
    // The float nearest to 0.7 is about 0.69999999, and the display cuts the digits after the
    // sixth instead of rounding them. Formatting with printf's "%.6f" would give 0.700000 and no
    // longer match VST 2.4.
    EXPECT_EQ(plugin->text(0, 0.7f), "0.699999");
    // A value with more digits than a float holds reads as the float the audio plays; one
    // outside the range as what a host may be shown of it, as the VST3 controller's texts.
    EXPECT_EQ(plugin->text(0, 0.7), "0.699999");
    // 1e300 reads as 1 here although the same value sent in an event is reported as 0. As a text
    // request it is still a finite double above the range; once held as a float it is infinite.
    for (double outside : {1.5, 123456.0, 1e300})
        EXPECT_EQ(plugin->text(1, outside), "1.000000") << outside;
    for (double outside : {-2.0, kNan, kInf})
        EXPECT_EQ(plugin->text(1, outside), "0.000000") << outside;
    EXPECT_EQ(plugin->text(kBypassId, 0.0), "Off");
    EXPECT_EQ(plugin->text(kBypassId, 1.0), "On");
    // NaN fails a comparison with one half, so the switch reads as off.
    EXPECT_EQ(plugin->text(kBypassId, kNan), "Off");
    // Within the room the host gives, always ended.
    EXPECT_EQ(plugin->text(2, 0.25, 5), "0.25");
    // The size counts the closing zero: 5 leaves room for the four characters of 0.25, 2 for one
    // letter, and 1 for the end alone. With 0 not even the end fits, so the call is refused.
    EXPECT_EQ(plugin->text(2, 0.25, 1), "");
    EXPECT_EQ(plugin->text(kBypassId, 1.0, 2), "O");
    EXPECT_EQ(plugin->text(2, 0.25, 0), "<refused>");
    EXPECT_EQ(plugin->text(6, 0.5), "<refused>");
    EXPECT_FALSE(plugin->params->valueToText(plugin->plugin, 0, 0.5, nullptr, 16));
}

TEST(Parameters, TextsParseBackToWhatTheyShow)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    // Spaces around a number, a leading sign and a missing leading zero are accepted, and numbers
    // outside the range are clamped: 2 gives 1. Exponents, a decimal comma and trailing characters
    // are refused, as is an empty text. The bypass takes its two words or a number, which switches
    // it on from one half, so 0.2 gives off.
    const struct {
        Id id;
        const char* text;
        bool answer;
        double value;  // checked when answered
    } cases[] = {
        {0, "0.5", true, 0.5},         {0, "0.500000", true, 0.5},  {1, "1", true, 1.0},
        {2, " 0.25 ", true, 0.25},     {3, ".75", true, 0.75},      {4, "+0.125", true, 0.125},
        {0, "2", true, 1.0},           {0, "-0.5", true, 0.0},      {0, "0", true, 0.0},
        {0, "abc", false, 0},          {0, "", false, 0},           {0, "0.5x", false, 0},
        {0, "1e-3", false, 0},         {0, "-", false, 0},          {0, "0,5", false, 0},
        {0, "nan", false, 0},          {0, "0.5\xc2\xb5", false, 0},
        {kBypassId, "On", true, 1.0},  {kBypassId, "off", true, 0.0},
        {kBypassId, "1", true, 1.0},   {kBypassId, "0.2", true, 0.0},
        {kBypassId, "maybe", false, 0}, {6, "0.5", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Lies outside every expected answer, so a call that reports success without writing a
        // value is caught.
        double value = -7.0;
        EXPECT_EQ(plugin->parse(c.id, c.text, value), c.answer);
        if (c.answer) {
            EXPECT_EQ(value, c.value);
        }
    }
    double value = 0.0;
    EXPECT_FALSE(plugin->params->textToValue(plugin->plugin, 0, nullptr, &value));
    EXPECT_FALSE(plugin->params->textToValue(plugin->plugin, 0, "0.5", nullptr));

    // Every text the display can show reads back as a value showing the same text.
    for (int step = 0; step <= 4000; ++step) {
        // The text is compared and not the value, since cutting to six digits loses some of it.
        // The float nearest to the shown number may lie just below it and would then show a last
        // digit one lower, so the parser has to find a float that shows the same text again.
        const std::string shown = plugin->text(1, static_cast<float>(step) / 4000.0f);
        double parsed = -1.0;
        ASSERT_TRUE(plugin->parse(1, shown, parsed)) << shown;
        ASSERT_EQ(plugin->text(1, parsed), shown);
        // The parsed value has to survive the trip through float unchanged; otherwise the host
        // would hold a number slightly different from the one the audio uses.
        EXPECT_EQ(static_cast<double>(static_cast<float>(parsed)), parsed) << "a float's value";
    }
}

// What a careless or hostile host may send as a value. It reaches the effect as it came,
// as through VST 2.4's setParameter, so the sound is the VST 2.4 library's given the same
// float; get_value reports what the audio plays (a value below 0 or not finite plays as 0)
// within 0..1, whichever way the value came (an event in a block, flush, or a state).
struct SentValue {
    const char* what;
    double sent;
    double reported;
};
// 1.5 is clamped to 1 but 1e300 is reported as 0, because as a float it is infinite and so not
// finite. The smallest double vanishes to 0 in a float, while the smallest float is kept as it is.
const SentValue kSentValues[] = {
    {"not a number", kNan, 0.0},
    {"infinity", kInf, 0.0},
    {"minus infinity", -kInf, 0.0},
    {"below the range", -0.5, 0.0},
    {"above the range", 1.5, 1.0},
    {"huge, infinite as a float", 1e300, 0.0},
    {"minus huge", -1e300, 0.0},
    {"minus zero", -0.0, 0.0},
    {"the smallest double, 0 as a float", 4.9e-324, 0.0},
    {"the smallest float", 1.4e-45, static_cast<double>(1.4e-45f)},
    {"in range", 0.3, static_cast<double>(0.3f)},
};

TEST(Parameters, GetValueIsWhatTheAudioPlaysAndNeverLeavesTheRange)
{
    for (const SentValue& v : kSentValues) {
        SCOPED_TRACE(v.what);
        // A fresh pair of instances for each parameter and value, made with the same seed, so that
        // nothing an earlier value left in the signal path can hide or cause a difference.
        for (Id id = 0; id < 5; ++id) {
            // Inside a block: the sound is the VST 2.4 library's given the held value.
            auto plugin = makePlugin(3);
            auto reference = makeVst2(3, 48000);
            ASSERT_TRUE(plugin && reference);
            ASSERT_TRUE(plugin->start(48000));
            Stereo<float> input = testSignal<float>(256);
            Stereo<float> heard(256), expected(256);
            plugin->queueChange(id, 100, v.sent);
            ASSERT_EQ(plugin->process(input.channels(), heard.channels(), 256), kProcessContinue);
            float* in[2] = {input.left.data(), input.right.data()};
            float* out[2] = {expected.left.data(), expected.right.data()};
            // VST 2.4 has no events inside a block, so the reference gets the same moment by
            // cutting: 100 frames, then the value, then the remaining 156 of the 256.
            reference->process(in, out, 100);
            reference->setParameter(static_cast<VstInt32>(id), static_cast<float>(v.sent));
            float* inLater[2] = {in[0] + 100, in[1] + 100};
            float* outLater[2] = {out[0] + 100, out[1] + 100};
            reference->process(inLater, outLater, 156);
            EXPECT_TRUE(heard == expected) << "parameter " << id;
            const double reported = plugin->value(id);
            EXPECT_EQ(reported, v.reported) << "parameter " << id;
            EXPECT_TRUE(reported >= 0.0 && reported <= 1.0) << reported;

            // Through flush, active or not.
            plugin->queueChange(id, 0, v.sent);
            plugin->flush();
            EXPECT_EQ(plugin->value(id), v.reported);
            plugin->stop();
            // 0.5 goes first so that the expected result cannot simply be left over from the flush
            // before. Both events have the same time, and the later one in the list wins.
            plugin->queueChange(id, 0, 0.5);
            plugin->queueChange(id, 0, v.sent);
            plugin->flush();
            EXPECT_EQ(plugin->value(id), v.reported);
            // Saved as it came, as the VST3 module saves it (every target is little-endian).
            const std::vector<unsigned char> saved = plugin->state();
            const float sent = static_cast<float>(v.sent);
            ASSERT_EQ(saved.size(), 26u);
            // The saved bytes are those of the value sent, not of the one reported: 1.5 is saved
            // as 1.5 although get_value says 1. memcmp is needed because a NaN is unequal to
            // itself. Each value takes 4 bytes, so parameter 3 starts at byte 12.
            EXPECT_EQ(std::memcmp(saved.data() + 4 * id, &sent, 4), 0);
        }
        // The bypass is a switch: on from one half.
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        plugin->queueChange(kBypassId, 0, v.sent);
        plugin->flush();
        // The reported column of the table does not apply to the switch: infinity and 1e300 are at
        // least one half and turn it on, while NaN fails the comparison and leaves it off.
        EXPECT_EQ(plugin->value(kBypassId), v.sent >= 0.5 ? 1.0 : 0.0);
    }
    // A state of such values: the stored ones are clamped, a NaN keeps the setting.
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(plugin->setState(chunkOf({nan, INFINITY, -INFINITY, -3.0f, 2.0f})));
    // Infinity loaded from a state is clamped to 1, whereas infinity sent as an event is reported
    // as 0. The first value stays at its default of 0.5 because a NaN in a state is skipped.
    EXPECT_EQ(valuesOf(*plugin), (std::array<float, 5>{0.5f, 1.0f, 0.0f, 0.0f, 1.0f}));
}

// The values every interface may report: whatever a host sent, get_value and the text of
// the value are those of what the audio plays, within 0..1.
TEST(Parameters, ReportsOnlyValuesAHostMayBeShown)
{
    for (const ReportedValue& hostile : kReportedValues) {
        SCOPED_TRACE(hostile.what);
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        // All five events go into a single flush, so each value has to reach its own parameter
        // without disturbing its neighbours.
        for (Id id = 0; id < 5; ++id)
            plugin->queueChange(id, 0, hostile.value);
        plugin->flush();
        for (Id id = 0; id < 5; ++id) {
            const double reported = plugin->value(id);
            EXPECT_EQ(reported, hostile.shown) << "parameter " << id;
            EXPECT_TRUE(isShowable(reported)) << reported;
            // Asking for the text of the raw value and of the value shown for it has to give the
            // same answer, so a host sees no contradiction between the two.
            EXPECT_EQ(plugin->text(id, hostile.value), plugin->text(id, hostile.shown));
        }
    }
}

// ---------------------------------------------------------------------------------------
// State.

TEST(State, RoundTripInTheBytesOfVst3)
{
    // Two values outside the range: kept as they came, clamped when loaded.
    const std::array<float, 5> values = {0.1f, 1.5f, 0.7f, -0.25f, 0.35f};
    // What loading makes of the values above: 1.5 becomes 1 and -0.25 becomes 0, and the other
    // three come back exactly.
    const std::array<float, 5> loaded = {0.1f, 1.0f, 0.7f, 0.0f, 0.35f};
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    // A new instance that has been sent nothing saves the defaults, with the bypass off.
    EXPECT_EQ(plugin->state(), savedStateOf(kDefaults));
    for (Id id = 0; id < 5; ++id)
        plugin->queueChange(id, 0, values[id]);
    plugin->flush();
    const std::vector<unsigned char> saved = plugin->state();
    EXPECT_EQ(saved, savedStateOf(values));

    // The VST3 module saves the same bytes for the same values.
    std::string error;
    auto viaVst3 = Vst3Plugin::create(*vst3Module, error);
    ASSERT_TRUE(viaVst3) << error;
    viaVst3->start(44100, 64, vst3::kSample32);
    for (Id id = 0; id < 5; ++id)
        viaVst3->queueChange(id, 0, values[id]);
    // A block of no frames and no buffers is how a VST3 host delivers changes without asking for
    // sound.
    ASSERT_EQ(viaVst3->process<float>(nullptr, nullptr, 0), vst3::kOk);
    EXPECT_EQ(viaVst3->state(), saved);

    // Loaded while active, through streams that move one byte per call.
    auto restored = makePlugin();
    ASSERT_TRUE(restored);
    ASSERT_TRUE(restored->start(44100));
    ReadStream in(saved);
    // A stream may move fewer bytes than it is asked for, so the plug-in has to go on reading
    // until it has them all. The same holds for writing below.
    in.chunk = 1;
    ASSERT_TRUE(restored->stateExtension->load(restored->plugin, in.stream()));
    EXPECT_EQ(valuesOf(*restored), loaded);
    EXPECT_EQ(restored->side.rescans, 1) << "the host is told to read the values again";
    EXPECT_EQ(restored->side.lastRescanFlags, kParamRescanValues);
    WriteStream out;
    out.chunk = 1;
    ASSERT_TRUE(restored->stateExtension->save(restored->plugin, out.stream()));
    // The state saved after loading holds the clamped values, so it differs from the bytes that
    // were loaded. Saving keeps a value outside the range only when it came as an event.
    EXPECT_EQ(out.bytes, savedStateOf(loaded));
}

// The bypass is saved after the five values, in the bytes the VST3 module saves; a state of
// the five values alone (saved before the bypass was) loads un-bypassed.
TEST(State, TheBypassAfterTheValues)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    plugin->queueChange(kBypassId, 0, 1.0);
    plugin->flush();
    const std::vector<unsigned char> saved = plugin->state();
    EXPECT_EQ(saved, savedStateOf(kDefaults, true));
    auto restored = makePlugin();
    ASSERT_TRUE(restored);
    ASSERT_TRUE(restored->setState(saved));
    EXPECT_EQ(restored->value(kBypassId), 1.0);
    EXPECT_EQ(restored->state(), saved);
    // This instance is bypassed at this point, so the shorter state has to switch the bypass off
    // actively and not just leave it alone.
    ASSERT_TRUE(restored->setState(chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f})));
    EXPECT_EQ(restored->value(kBypassId), 0.0);
    EXPECT_EQ(restored->state(), savedStateOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}, false));
}

TEST(State, DamagedOrShortStatesChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Five different values set before each load, so a load that applies only part of a state or
    // mixes up two parameters shows.
    const std::array<float, 5> before = {0.25f, 0.5f, 0.75f, 1.0f, 0.125f};
    std::vector<unsigned char> longer = chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f});
    // 20 bytes of values and 4 more, fewer than the 6 a saved bypass takes. The load succeeds with
    // the five values.
    longer.insert(longer.end(), {1, 2, 3, 4});
    // chunk limits the bytes moved per call, failAfter is how many bytes pass before the stream
    // stops working, and failure is what it answers from then on: -1 for an error, 0 for the end
    // of the data, 1000 for a count larger than was asked. All bits set means no limit. In the
    // case that ends after 12 bytes three whole values have arrived and still none may be applied,
    // so a load has to gather all 20 bytes before it changes anything.
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        std::uint64_t chunk;
        std::size_t failAfter;
        std::int64_t failure;
        bool answer;
        std::array<float, 5> result;
    } cases[] = {
        {"whole", chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}), ~0ull, ~std::size_t{0}, -1, true,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}},
        {"one byte per read", chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}), 1, ~std::size_t{0}, -1,
         true, {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}},
        {"longer than ours", longer, 7, ~std::size_t{0}, -1, true, {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}},
        {"clamped", chunkOf({-0.2f, 1.7f, 0.3f, 0.5f, 2.0f}), ~0ull, ~std::size_t{0}, -1, true,
         {0, 1, 0.3f, 0.5f, 1}},
        {"not a number keeps the setting", chunkOf({nan, 0.2f, nan, 0.4f, 0.6f}), 3,
         ~std::size_t{0}, -1, true, {0.25f, 0.2f, 0.75f, 0.4f, 0.6f}},
        {"empty", {}, ~0ull, ~std::size_t{0}, -1, false, before},
        {"19 bytes", std::vector<unsigned char>(19, 0), ~0ull, ~std::size_t{0}, -1, false, before},
        {"19 bytes one by one", std::vector<unsigned char>(19, 0), 1, ~std::size_t{0}, -1, false,
         before},
        {"a read error halfway", chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}), 4, 10, -1, false,
         before},
        {"an end of data halfway", chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}), ~0ull, 12, 0, false,
         before},
        {"an error at once", chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}), ~0ull, 0, -1, false,
         before},
        {"a read of more than asked", chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}), ~0ull, 0, 1000,
         false, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->setState(chunkOf(before)));
        // Taken after the setState above, which loads a state too and so may itself tell the host.
        // Only the load under test is counted: one notice when it succeeds, none when it is
        // refused.
        const int rescans = plugin->side.rescans;
        ReadStream stream(c.bytes);
        stream.chunk = c.chunk;
        stream.failAfter = c.failAfter;
        stream.failure = c.failure;
        EXPECT_EQ(plugin->stateExtension->load(plugin->plugin, stream.stream()), c.answer);
        EXPECT_EQ(valuesOf(*plugin), c.result);
        EXPECT_EQ(plugin->side.rescans, rescans + (c.answer ? 1 : 0));
        if (c.answer) {
            // The VST 2.4 library gives the same values for the same bytes.
            auto reference = makeVst2(1, 44100);
            ASSERT_TRUE(reference);
            // The reference starts from the same earlier values, which matters for the NaN case,
            // where the result depends on what was set before.
            EXPECT_EQ(valuesAfterChunks(*reference, chunkOf(before), c.bytes), c.result);
        }
    }

    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    EXPECT_FALSE(plugin->stateExtension->load(plugin->plugin, nullptr));
    EXPECT_FALSE(plugin->stateExtension->save(plugin->plugin, nullptr));
    // The same three stream settings, now for writing. An answer of 1000 to a smaller write is as
    // much a failure as an error, since a plug-in that believed it would count past the end of its
    // own data.
    const struct {
        const char* what;
        std::uint64_t chunk;
        std::size_t failAfter;
        std::int64_t failure;
        bool answer;
    } writes[] = {
        {"three bytes a call", 3, ~std::size_t{0}, -1, true},
        {"an error at once", ~0ull, 0, -1, false},
        {"an error halfway", 4, 8, -1, false},
        {"nothing written", ~0ull, 8, 0, false},
        {"more written than given", ~0ull, 0, 1000, false},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        WriteStream out;
        out.chunk = w.chunk;
        out.failAfter = w.failAfter;
        out.failure = w.failure;
        EXPECT_EQ(plugin->stateExtension->save(plugin->plugin, out.stream()), w.answer);
        // Only a successful save promises its bytes; a failed one may already have written some of
        // them.
        if (w.answer) {
            EXPECT_EQ(out.bytes, savedStateOf(kDefaults));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Processing, against the VST 2.4 library driven with the same pieces and values.

struct Change {
    // One value event: time counts frames from the start of its block, not from the start of the
    // signal.
    Id id;
    std::uint32_t time;
    double value;
};

// Blocks of random lengths with random value events inside them, through CLAP, and through
// VST 2.4 cut at the same frames with each value set before its piece.
template <typename Sample>
void expectRandomPartitionsMatch(unsigned seed, bool inPlace)
{
    SCOPED_TRACE("seed " + std::to_string(seed) + (inPlace ? ", in place" : ", separate"));
    std::mt19937 random(seed);
    // The seed picks the rate by its remainder: seed 1 gives 48000 and seed 3 gives 22050.
    const double rate = std::array<double, 4>{44100, 48000, 96000, 22050}[seed % 4];
    auto plugin = makePlugin(seed);
    auto reference = makeVst2(seed, static_cast<float>(rate));
    ASSERT_TRUE(plugin && reference);
    ASSERT_TRUE(plugin->start(rate, 1, 4096));
    const Stereo<Sample> input = testSignal<Sample>(20000, seed);
    std::size_t position = 0;
    for (int block = 0; block < 40 && position < input.left.size(); ++block) {
        // A length from 1 to 4096, shifted right by 0 to 3 bits, so short blocks come up more
        // often than an even draw would give: a shift of 3 allows at most 512. The last block is
        // cut to what remains of the signal.
        const std::uint32_t frames = std::min<std::uint32_t>(
            1 + (std::uniform_int_distribution<std::uint32_t>(0, 4095)(random) >> (random() % 4)),
            static_cast<std::uint32_t>(input.left.size() - position));
        std::vector<Change> changes;
        const int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count && frames > 0; ++i) {
            const Id id = random() % 5;
            // Rounded to float before it is stored as a double, so both libraries receive exactly
            // the same number.
            const float value = static_cast<float>(random() % 1001) / 1000.0f;
            changes.push_back({id, static_cast<std::uint32_t>(random() % frames), value});
        }
        // Both sides read the changes from this one sorted list. Events at the same frame may end
        // up in either order, but it is the same order for both, and the last of them wins on each
        // side.
        std::sort(changes.begin(), changes.end(),
                  [](const Change& a, const Change& b) { return a.time < b.time; });
        for (const Change& c : changes)
            plugin->queueChange(c.id, c.time, c.value);

        Stereo<Sample> work(frames), heard(frames), expected(frames);
        std::copy_n(input.left.begin() + position, frames, work.left.begin());
        std::copy_n(input.right.begin() + position, frames, work.right.begin());
        // A copy taken before processing: in place, the plug-in overwrites work, and the reference
        // still needs the untouched input.
        Stereo<Sample> source = work;
        ASSERT_EQ(plugin->process(work.channels(), inPlace ? work.channels() : heard.channels(),
                                  frames),
                  kProcessContinue);
        const Stereo<Sample>& result = inPlace ? work : heard;

        std::uint32_t start = 0;
        std::size_t next = 0;
        // Cuts the reference's block at each change. With 100 frames and changes at 0, 30 and 30,
        // the first value is set, frames 0 to 29 are processed, both others are set, and frames 30
        // to 99 follow. The inner loop takes in each change due by start, so the next one lies
        // later and no piece is empty.
        while (start < frames) {
            while (next < changes.size() && changes[next].time <= start) {
                reference->setParameter(static_cast<VstInt32>(changes[next].id),
                                        static_cast<float>(changes[next].value));
                ++next;
            }
            const std::uint32_t end = next < changes.size() ? changes[next].time : frames;
            Sample* in[2] = {source.left.data() + start, source.right.data() + start};
            Sample* out[2] = {expected.left.data() + start, expected.right.data() + start};
            reference->process(in, out, static_cast<VstInt32>(end - start));
            start = end;
        }
        for (; next < changes.size(); ++next)
            reference->setParameter(static_cast<VstInt32>(changes[next].id),
                                    static_cast<float>(changes[next].value));
        // The signal state runs on from block to block, so one difference would spoil all later
        // blocks as well. The ASSERT stops at the block where it begins.
        ASSERT_TRUE(result == expected) << "block " << block << " of " << frames << " frames";
        position += frames;
    }
}

TEST(Processing, RandomPartitionsWithEventsInsideBlocksAreTheVst24Library)
{
    // Six seeds cover all four rates. Adding 100 leaves the remainder by 4 as it is, so both
    // sample sizes run at the same rate for a given seed, one in place and the other with separate
    // buffers.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        expectRandomPartitionsMatch<float>(seed, seed % 2 == 0);
        expectRandomPartitionsMatch<double>(seed + 100, seed % 2 == 1);
    }
}

TEST(Processing, EitherSampleSizeInAnyOrderAndFlushBetweenBlocks)
{
    auto plugin = makePlugin(9);
    auto reference = makeVst2(9, 96000);
    ASSERT_TRUE(plugin && reference);
    ASSERT_TRUE(plugin->start(96000));
    for (int block = 0; block < 6; ++block) {
        SCOPED_TRACE(block);
        // Values from 0 to 0.75 in steps of 0.15. Block 5 comes back to parameter 0, so one
        // parameter is also changed a second time.
        const float value = 0.15f * static_cast<float>(block);
        plugin->queueChange(block % 5, 0, value);
        plugin->flush();  // between blocks, on the audio thread
        reference->setParameter(block % 5, value);
        // Odd blocks are 64-bit and even ones 32-bit on the same two instances. The filters'
        // memory has to carry over from one size to the other just as it does in the reference.
        if (block % 2) {
            Stereo<double> in = testSignal<double>(300, block), a(300), b(300);
            ASSERT_EQ(plugin->process(in.channels(), a.channels(), 300), kProcessContinue);
            reference->process(in.channels(), b.channels(), 300);
            EXPECT_TRUE(a == b);
        } else {
            Stereo<float> in = testSignal<float>(300, block), a(300), b(300);
            ASSERT_EQ(plugin->process(in.channels(), a.channels(), 300), kProcessContinue);
            reference->process(in.channels(), b.channels(), 300);
            EXPECT_TRUE(a == b);
        }
    }
}

TEST(Processing, TheBypassIsTheVst3Bypass)
{
    const std::uint32_t frames = 2048;
    const Stereo<float> input = testSignal<float>(frames);
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        auto plugin = makePlugin(5);
        // Seeds the VST3 instance as makePlugin(5) seeded the CLAP one, so both draw the same
        // noise in the frames that are not bypassed.
        std::srand(5);
        std::string error;
        auto viaVst3 = Vst3Plugin::create(*vst3Module, error);
        ASSERT_TRUE(plugin && viaVst3) << error;
        ASSERT_TRUE(plugin->start(48000, 1, frames));
        viaVst3->start(48000, frames, vst3::kSample32);
        plugin->queueChange(3, 0, 0.9);
        viaVst3->queueChange(3, 0, 0.9);
        plugin->queueChange(kBypassId, 500, 1.0);
        viaVst3->queueChange(kBypassId, 500, 1.0);
        plugin->queueChange(kBypassId, 1500, 0.0);
        viaVst3->queueChange(kBypassId, 1500, 0.0);
        Stereo<float> a = input, b = input, outA(frames), outB(frames);
        ASSERT_EQ(plugin->process(a.channels(), inPlace ? a.channels() : outA.channels(), frames),
                  kProcessContinue);
        ASSERT_EQ(viaVst3->process(b.channels(), inPlace ? b.channels() : outB.channels(),
                                   static_cast<std::int32_t>(frames)),
                  vst3::kOk);
        EXPECT_TRUE((inPlace ? a : outA) == (inPlace ? b : outB));
        const Stereo<float>& heard = inPlace ? a : outA;
        // While bypassed the plug-in still keeps its one frame of latency, so frame 500 plays
        // input frame 499. The range covers the frames between the two switches. input is compared
        // and not a, because a has been overwritten when processing in place.
        for (std::uint32_t f = 500; f < 1500; ++f)
            ASSERT_EQ(heard.left[f], input.left[f - 1]) << f;
        EXPECT_EQ(plugin->value(kBypassId), 0.0);

        // Switched on in flush between blocks, as in a point at the next block's start.
        plugin->queueChange(kBypassId, 0, 1.0);
        plugin->flush();
        viaVst3->queueChange(kBypassId, 0, 1.0);
        // Flush has already applied the switch here, while the VST3 side still holds its change
        // until the next block. The two meet again at frame 0 of that block.
        EXPECT_EQ(plugin->value(kBypassId), 1.0);
        Stereo<double> next = testSignal<double>(64, 99), c(64), d(64);
        // Both sides are stopped and started again with the switch on, the VST3 one because its
        // sample size is fixed at setup. The bypass therefore has to outlast a stop.
        plugin->stop();
        viaVst3->restart(48000, frames, vst3::kSample64);
        ASSERT_TRUE(plugin->start(48000, 1, frames));
        ASSERT_EQ(plugin->process(next.channels(), c.channels(), 64), kProcessContinue);
        ASSERT_EQ(viaVst3->process(next.channels(), d.channels(), 64), vst3::kOk);
        EXPECT_TRUE(c == d);
        // Shows that the bypass is really on and that the two sides do not merely agree on some
        // other sound: the last frame is the input's one before.
        EXPECT_EQ(c.left[63], next.left[62]);
    }
}

TEST(Processing, ResetClearsTheSignalButNotTheValues)
{
    auto plugin = makePlugin(4);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->start(44100));
    // Sent only once, before the first block. The second block gets no event, so it can match only
    // if reset has kept the value.
    plugin->queueChange(2, 0, 0.8);
    Stereo<double> in = testSignal<double>(512), first(512), again(512), silence(512);
    ASSERT_EQ(plugin->process(in.channels(), first.channels(), 512), kProcessContinue);
    plugin->plugin->reset(plugin->plugin);
    EXPECT_EQ(plugin->value(2), static_cast<double>(0.8f));
    // The 64-bit path adds no noise: after a reset the same input gives the same output.
    ASSERT_EQ(plugin->process(in.channels(), again.channels(), 512), kProcessContinue);
    EXPECT_TRUE(first == again);
}

// ---------------------------------------------------------------------------------------
// What a careless or hostile host may hand over: never a crash, never a non-finite sample,
// and the answers the interface names.

TEST(BadInput, ProcessCallsTheHostGotWrong)
{
    // Differs both from the 0.5 of the input and from the 0 of a cleared output, so the check can
    // tell untouched, copied and cleared buffers apart.
    constexpr float kUntouched = 0.75f;
    struct Case {
        const char* what;
        bool activate;
        std::uint32_t frames;
        std::uint32_t inputs, outputs, inChannels, outChannels;
        bool nullInputData, nullOutputData, nullChannel, inputWide;
        bool outputZeroed;
    } cases[] = {
        {"before activation", false, 64, 1, 1, 2, 2, false, false, false, false, true},
        {"no input port", true, 64, 0, 1, 2, 2, false, false, false, false, true},
        {"no output port", true, 64, 1, 0, 2, 2, false, false, false, false, false},
        {"mono input", true, 64, 1, 1, 1, 2, false, false, false, false, true},
        {"three output channels", true, 64, 1, 1, 2, 3, false, false, false, false, true},
        {"no input data", true, 64, 1, 1, 2, 2, true, false, false, false, true},
        {"no output data", true, 64, 1, 1, 2, 2, false, true, false, false, false},
        {"a null channel", true, 64, 1, 1, 2, 2, false, false, true, false, true},
        {"a 64-bit input for a 32-bit output", true, 64, 1, 1, 2, 2, false, false, false, true,
         true},
        {"more frames than a block can hold", true, 0x80000000u, 1, 1, 2, 2, false, false, false,
         false, false},
    };
    // outputZeroed tells where a refused block still has to leave silence: wherever there is an
    // output to write to. It is false without an output port or output data, and for 0x80000000
    // frames, a count that is negative as a signed 32-bit number and far beyond the 64 samples
    // really there. The case with three output channels announces one more than outs holds, so a
    // third pointer may not be read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        if (c.activate) {
            ASSERT_TRUE(plugin->start(44100));
        }
        std::vector<float> inL(64, 0.5f), inR(64, 0.5f), outL(64, kUntouched), outR(64, kUntouched);
        std::vector<double> wideL(64, 0.5), wideR(64, 0.5);
        float* ins[2] = {inL.data(), c.nullChannel ? nullptr : inR.data()};
        double* wideIns[2] = {wideL.data(), wideR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        AudioBuffer in{};
        AudioBuffer out{};
        in.channelCount = c.inChannels;
        out.channelCount = c.outChannels;
        if (c.inputWide)
            in.data64 = wideIns;
        else
            in.data32 = c.nullInputData ? nullptr : ins;
        out.data32 = c.nullOutputData ? nullptr : outs;
        Process data{};
        data.steadyTime = -1;
        data.framesCount = c.frames;
        data.audioInputs = c.inputs ? &in : nullptr;
        data.audioInputsCount = c.inputs;
        data.audioOutputs = c.outputs ? &out : nullptr;
        data.audioOutputsCount = c.outputs;
        plugin->queueChange(3, 0, 0.25);
        EXPECT_EQ(plugin->process(data), kProcessError);
        // One sample of the left channel stands for the whole block.
        EXPECT_EQ(outL[10], c.outputZeroed ? 0.0f : kUntouched);
        EXPECT_EQ(plugin->value(3), 0.25) << "the values still arrive";
    }
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->start(44100));
    EXPECT_EQ(plugin->plugin->process(plugin->plugin, nullptr), kProcessError);
    // No frames: the events only.
    plugin->queueChange(0, 0, 0.125);
    // Without buffers the call is an error even for no frames, yet its event is applied. With
    // buffers, further down, an empty block is a success.
    EXPECT_EQ(plugin->process<float>(nullptr, nullptr, 0), kProcessError);
    EXPECT_EQ(plugin->value(0), 0.125);
    Stereo<float> empty(1);
    plugin->queueChange(0, 0, 0.25);
    EXPECT_EQ(plugin->process(empty.channels(), empty.channels(), 0), kProcessContinue);
    EXPECT_EQ(plugin->value(0), 0.25);
}

TEST(BadInput, EventsTheHostGotWrong)
{
    auto plugin = makePlugin(6);
    auto reference = makeVst2(6, 44100);
    ASSERT_TRUE(plugin && reference);
    ASSERT_TRUE(plugin->start(44100));
    // The first seven events must have no effect at all; the last three are valid, with odd times.
    // Parameter 1 is the target of five of the ignored ones, so its value below has to be the
    // default still.
    HostEvents& events = plugin->queued();
    events.add(6, 5, 0.9);            // no such parameter
    events.add(kInvalidId, 5, 0.9);
    events.add(1, 5, 0.9, kEventParamMod);  // not modulatable
    events.add(1, 5, 0.9, kEventParamGestureBegin);
    events.add(1, 5, 0.9, kEventTransport);
    events.add(1, 5, 0.9, kEventParamValue, 7);  // another event space
    // Announces only the size of the header, so the value behind it may not be read.
    events.add(1, 5, 0.9, kEventParamValue, kCoreEventSpace, sizeof(EventHeader));  // too short
    events.add(2, 50, 0.9);
    events.add(2, 10, 0.1);    // out of order: applies when reached, at frame 50
    events.add(3, 5000, 0.2);  // beyond the block: after it
    Stereo<float> in = testSignal<float>(64), heard(64), expected(64);
    ASSERT_EQ(plugin->process(in.channels(), heard.channels(), 64), kProcessContinue);
    float* ins[2] = {in.left.data(), in.right.data()};
    float* outs[2] = {expected.left.data(), expected.right.data()};
    // Parameter 2 gets 0.9 and then 0.1, both at frame 50, because the event marked 10 is reached
    // only after the one marked 50. No frame is played between them, so the reference needs only
    // the 0.1, with pieces of 50 and 14 frames. The event at 5000 lies beyond the block and does
    // not change its sound.
    reference->process(ins, outs, 50);
    reference->setParameter(2, 0.1f);
    float* inLater[2] = {ins[0] + 50, ins[1] + 50};
    float* outLater[2] = {outs[0] + 50, outs[1] + 50};
    reference->process(inLater, outLater, 14);
    EXPECT_TRUE(heard == expected);
    // The late event for parameter 3 has arrived after the block: it reads 0.2 although no frame
    // was played with it.
    EXPECT_EQ(valuesOf(*plugin), (std::array<float, 5>{0.5f, 0.5f, 0.1f, 0.2f, 1.0f}));
    EXPECT_EQ(plugin->output.pushed, 0);

    // A list whose entries are missing, and no list at all.
    plugin->queueChange(0, 0, 0.9);
    // The list still counts its event but gives null for it, so the 0.9 never arrives and the
    // default remains.
    plugin->queued().nullEntries = true;
    ASSERT_EQ(plugin->process(in.channels(), heard.channels(), 64), kProcessContinue);
    plugin->queued().nullEntries = false;
    EXPECT_EQ(plugin->value(0), 0.5);
    AudioBuffer buffers[2] = {};
    buffers[0].channelCount = buffers[1].channelCount = 2;
    buffers[0].data32 = in.channels();
    buffers[1].data32 = heard.channels();
    Process data{};
    data.framesCount = 64;
    data.audioInputs = &buffers[0];
    data.audioOutputs = &buffers[1];
    data.audioInputsCount = data.audioOutputsCount = 1;
    // This block carries neither an input nor an output event list, and the flush after it is
    // given null for both.
    EXPECT_EQ(plugin->plugin->process(plugin->plugin, &data), kProcessContinue);
    plugin->params->flush(plugin->plugin, nullptr, nullptr);
    for (float sample : heard.left)
        EXPECT_TRUE(std::isfinite(sample));
}

// Found by fuzzing: a host may switch sample sizes between any two calls, so the frame the
// bypass holds back may come from a 64-bit block and not fit a float.
TEST(BadInput, AHugeSampleHeldAcrossSampleSizesPlaysAsSilence)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->start(48000));
    // The first two are finite as doubles but beyond the largest float, about 3.4e38; the last two
    // are not finite in either size.
    for (double last : {1e300, -1e39, kInf, kNan}) {
        SCOPED_TRACE(last);
        Stereo<double> wide = testSignal<double>(16), wideOut(16);
        // The last frame of the block is the one held back by the one-frame delay, so it becomes
        // the first frame of the next block, which is 32-bit here.
        wide.left[15] = wide.right[15] = last;
        ASSERT_EQ(plugin->process(wide.channels(), wideOut.channels(), 16), kProcessContinue);
        plugin->queueChange(kBypassId, 0, 1.0);
        Stereo<float> narrow = testSignal<float>(16), narrowOut(16);
        ASSERT_EQ(plugin->process(narrow.channels(), narrowOut.channels(), 16), kProcessContinue);
        EXPECT_EQ(narrowOut.left[0], 0.0f);
        EXPECT_EQ(narrowOut.right[0], 0.0f);
        // Only the held frame is silenced; the rest of the block is the usual bypass, one frame
        // late.
        EXPECT_EQ(narrowOut.left[15], narrow.left[14]);
        // Left in the queue for the 64-bit block of the next round, so each round begins with the
        // effect switched in.
        plugin->queueChange(kBypassId, 0, 0.0);
    }
}

TEST(BadInput, ActivationsRefusedAndCallsOutOfOrder)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    const Plugin* p = plugin->plugin;
    EXPECT_FALSE(p->startProcessing(p)) << "not active";
    // Rates that are zero, negative or not finite, and 1e300, which becomes infinite as a float.
    for (double rate : {0.0, -44100.0, kNan, kInf, 1e300, -kInf})
        EXPECT_FALSE(p->activate(p, rate, 1, 512)) << rate;
    // A refused activation must not leave the plug-in half active, so starting is still refused.
    EXPECT_FALSE(p->startProcessing(p));
    // Deactivated, stopped and reset when neither active nor processing: nothing happens.
    p->stopProcessing(p);
    p->deactivate(p);
    p->reset(p);
    // Activated twice, with odd block bounds: the effect takes any block length.
    EXPECT_TRUE(p->activate(p, 48000, 0, 0));
    // Activated again without a deactivate in between: the second rate replaces the first, which
    // the comparison at 44100 shows. The smallest block given is larger than the largest, and that
    // is accepted too.
    EXPECT_TRUE(p->activate(p, 44100, 512, 64));
    EXPECT_TRUE(p->startProcessing(p));
    EXPECT_TRUE(p->startProcessing(p));
    // The plug-in was activated directly and not through the wrapper's start, so the wrapper's own
    // record is brought into line by hand.
    plugin->active = plugin->processing = true;
    Stereo<float> in = testSignal<float>(1000), heard(1000), expected(1000);
    // 1000 frames, well over the 64 announced as the largest block.
    ASSERT_EQ(plugin->process(in.channels(), heard.channels(), 1000), kProcessContinue);
    auto reference = makeVst2(1, 44100);
    ASSERT_TRUE(reference);
    reference->process(in.channels(), expected.channels(), 1000);
    EXPECT_TRUE(heard == expected) << "the last rate given";
}

#ifndef _WIN32  // the Windows test programs' C++ library has no threads
// ---------------------------------------------------------------------------------------
// Threads: the host's main thread reads values and texts and saves and loads the state
// while the audio thread processes blocks with events inside them.

TEST(Threads, ValuesTextsAndStateWhileProcessing)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->start(48000, 1, 256));
    // The audio thread only counts what it finds, and the assertions run on the main thread after
    // the join. Both variables are atomic because the two threads share them.
    std::atomic<bool> done{false};
    std::atomic<long> nonFinite{0};
    std::thread audio([&] {
        // Processed in place and never refilled, so each round's output is the next round's input.
        // A sample that is not finite, or a growing one, would be carried on through the 400
        // rounds.
        Stereo<float> block = testSignal<float>(256);
        for (int round = 0; round < 400; ++round) {
            // Goes through all six parameters, the bypass included, with times inside the block
            // and values from 0 to 1 in sixths.
            plugin->queueChange(static_cast<Id>(round % 6), round % 256, (round % 7) / 6.0);
            plugin->process(block.channels(), block.channels(), 256);
            for (float sample : block.left)
                nonFinite += !std::isfinite(sample);
        }
        done = true;
    });
    int rounds = 0;
    long outside = 0;
    // Runs until the audio thread is done and for at least 50 rounds, so there is some work even
    // if that thread finishes first.
    while (!done || rounds < 50) {
        const float v = static_cast<float>(rounds % 9) / 8.0f;
        plugin->setState(chunkOf({v, 1 - v, v, 1 - v, 0.5f}));
        plugin->state();
        for (Id id = 0; id < 6; ++id) {
            // The audio thread's events and the states loaded here write the same values in no
            // fixed order, so no particular value can be expected. What can be checked is that
            // each one read is within the range.
            const double value = plugin->value(id);
            outside += !(value >= 0.0 && value <= 1.0);
            plugin->text(id, value);
        }
        ++rounds;
    }
    audio.join();
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_EQ(outside, 0);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // GoogleTest has already taken its own options out of argv, so what is left is the program's
    // name and the three paths.
    if (argc < 4) {
        std::fprintf(stderr,
                     "Give the CLAP module, the VST 2.4 library and the VST3 module: %s CLAP "
                     "LIBRARY VST3\n",
                     argv[0]);
        return 2;
    }
    std::string error;
    // Each library is opened only if the one before it was, so error still holds the message of
    // the first failure when it is printed.
    module = ClapModule::open(argv[1], error);
    if (module)
        vst2 = PluginLibrary::open(argv[2], error);
    if (vst2)
        vst3Module = Vst3Module::open(argv[3], error);
    if (!module || !vst2 || !vst3Module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    // Closed here, in the reverse order of opening, and not left to the destruction of globals
    // after main. The tests' plug-ins are gone by now, since each test owns those it makes.
    vst3Module.reset();
    vst2.reset();
    module.reset();
    return result;
}
