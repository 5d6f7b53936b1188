// The VST3 module as a host sees it: the built bundle's library is opened with dlopen and
// driven only through its three entry points and the interfaces they lead to. Where the
// answer is a sound, it is compared bit for bit with the VST 2.4 library of the same build
// driven the same way.
// Usage: zalvo_vst3_tests <Zalvo.vst3 module> <VST 2.4 library> [GoogleTest options]
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <atomic>
#include <string>
#ifndef _WIN32
#include <thread>
#endif
#include <vector>

#include "ChunkBytes.h"
#include "HostileValues.h"
#include "PluginHost.h"
#include "StereoSignal.h"
#include "Vst2Chunks.h"
#include "Vst3Host.h"

using namespace vst3;

namespace {

using Unknown = vst3::Unknown;  // Windows headers have a name of their own for it

// main opens both libraries before the tests run and returns early if either cannot be opened, so
// the tests use the two pointers without checking them. They are closed after the last test, so no
// instance may be kept beyond its own test.
std::unique_ptr<Vst3Module> module;
std::unique_ptr<PluginLibrary> vst2;

// The first identifier after the five values. Those have the same numbers, 0 to 4, as in VST 2.4,
// which lets the tests pass an identifier straight on as a VST 2.4 index.
constexpr ParamId kBypass = 5;
constexpr std::array<float, kChunkValues> kDefaults = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};
// The class identifier every saved project holds, as this platform's memory bytes: it must
// never change.
constexpr const char* kClassIdHex =
    kWindows ? "64726F6B615A766C6F2D563345512D31" : "6B6F72645A616C766F2D563345512D31";

// A failure is reported and null returned, since a function with a result cannot use ASSERT;
// callers therefore check the pointer before using it. srand comes directly before the creation
// because an instance draws its noise seeds from rand while it is being made, and any draw in
// between would shift them.
std::unique_ptr<Vst3Plugin> makePlugin(unsigned seed = 1)
{
    std::srand(seed);  // the noise seeds: the same for the VST 2.4 instance made with it
    std::string error;
    auto plugin = Vst3Plugin::create(*module, error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// Give it the seed of the VST3 instance it is to be compared with, or the noise and with it the
// last bits will differ. Unlike makePlugin it also starts the instance, so the result is ready to
// process.
std::unique_ptr<PluginInstance> makeVst2(unsigned seed, float rate, VstInt32 block)
{
    std::srand(seed);
    std::string error;
    auto instance = PluginInstance::create(vst2->entry("VSTPluginMain"), error);
    EXPECT_TRUE(instance) << error;
    if (instance)
        instance->start(rate, block);
    return instance;
}

std::string hexOf(const char* bytes, std::size_t count)
{
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < count; ++i) {
        // The cast matters where char is signed: a byte such as 0xDB would be widened to FFFFFFDB,
        // and the three-byte buffer would cut that to "FF".
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
        text += digits;
    }
    return text;
}

double controllerValue(Vst3Plugin& plugin, ParamId id)
{
    return call(plugin.controller, &EditControllerMethods::getParamNormalized, id);
}

std::string textOf(Vst3Plugin& plugin, ParamId id, double value)
{
    String128 text;
    // The fill makes leftovers visible if the module writes less than a whole text. A refusal
    // comes back as "<refused>", which no parameter shows, so tests can compare refusals and texts
    // in the same way.
    std::fill(std::begin(text), std::end(text), u'#');
    if (call(plugin.controller, &EditControllerMethods::getParamStringByValue, id, value, text) !=
        kOk)
        return "<refused>";
    return utf8Of(text);
}

Result valueOf(Vst3Plugin& plugin, ParamId id, const std::string& text, double& value)
{
    // The interface takes a pointer to non-const characters, so the text is converted into a local
    // string whose storage may be handed over. It only has to live until the call returns.
    std::u16string utf16 = utf16Of(text);
    return call(plugin.controller, &EditControllerMethods::getParamValueByString, id, utf16.data(),
                &value);
}

// ---------------------------------------------------------------------------------------
// Module and factory.

TEST(Module, EntryAndExitNestAndTheFactoryIsOne)
{
    // The harness's own entry is open; one more pair nests inside it.
    EXPECT_TRUE(module->enter());
    EXPECT_TRUE(module->leave());
    Factory* first = module->getPluginFactory();
    Factory* second = module->getPluginFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Both calls gave the same pointer, but each one added a reference, so each needs a release of
    // its own.
    release(first);
    release(second);
}

// The harness holds one entry from the opening of the module on, so the first leave matches that
// one and the second has nothing left to match. The entry has to be made again before the test
// ends, since later tests use the same module; creating an instance shows that the reopened module
// works.
TEST(Module, AnExitWithoutEntryIsRefusedAndHarmless)
{
    EXPECT_TRUE(module->leave());  // closes the harness's entry
    EXPECT_FALSE(module->leave());
    EXPECT_TRUE(module->enter());  // and reopens it
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
}

TEST(Factory, InfoAndClass)
{
    Factory* factory = module->getPluginFactory();
    ASSERT_NE(factory, nullptr);
    FactoryInfo info{};
    ASSERT_EQ(call(factory, &FactoryMethods::getFactoryInfo, &info), kOk);
    EXPECT_STREQ(info.vendor, "kordavelle");
    EXPECT_EQ(info.flags, 16);  // texts are Unicode where the interface has a choice
    ASSERT_EQ(call(factory, &FactoryMethods::countClasses), 1);

    ClassInfo basic{};
    ASSERT_EQ(call(factory, &FactoryMethods::getClassInfo, 0, &basic), kOk);
    EXPECT_EQ(hexOf(basic.cid, 16), kClassIdHex);
    EXPECT_EQ(basic.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(basic.category, "Audio Module Class");
    EXPECT_STREQ(basic.name, "Zalvo");

    // The later faces of the factory are reached by query, as a host must do before it uses the
    // longer method tables. Every successful query adds a reference, which is released as soon as
    // that face is done with.
    void* factory2 = nullptr;
    ASSERT_EQ(query(factory, kFactory2Id, &factory2), kOk);
    ClassInfo2 second{};
    ASSERT_EQ(call(static_cast<Factory*>(factory2), &FactoryMethods::getClassInfo2, 0, &second),
              kOk);
    EXPECT_EQ(hexOf(second.cid, 16), kClassIdHex);
    EXPECT_STREQ(second.category, "Audio Module Class");
    EXPECT_STREQ(second.name, "Zalvo");
    EXPECT_EQ(second.classFlags, 0u);
    EXPECT_STREQ(second.subCategories, "Fx|EQ");
    EXPECT_STREQ(second.vendor, "kordavelle");
    EXPECT_STREQ(second.version, "1.0.0");
    // rfind with position 0 can only match at the very start, so this reads "begins with" and
    // leaves the release number after it open.
    EXPECT_EQ(std::string(second.sdkVersion).rfind("VST 3.", 0), 0u);
    release(static_cast<Factory*>(factory2));

    void* factory3 = nullptr;
    ASSERT_EQ(query(factory, kFactory3Id, &factory3), kOk);
    ClassInfoUtf16 wide{};
    ASSERT_EQ(call(static_cast<Factory*>(factory3), &FactoryMethods::getClassInfoUtf16, 0, &wide),
              kOk);
    EXPECT_EQ(hexOf(wide.cid, 16), kClassIdHex);
    EXPECT_EQ(utf8Of(wide.name, 64), "Zalvo");
    EXPECT_EQ(utf8Of(wide.vendor, 64), "kordavelle");
    EXPECT_EQ(utf8Of(wide.version, 64), "1.0.0");
    EXPECT_STREQ(wide.subCategories, "Fx|EQ");
    EXPECT_EQ(call(static_cast<Factory*>(factory3), &FactoryMethods::setHostContext, nullptr), kOk);
    release(static_cast<Factory*>(factory3));

    // Starts as a live address, so that the null found afterwards must have been written by the
    // refused query.
    void* none = &info;
    EXPECT_EQ(query(factory, kComponentId, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    release(factory);
}

TEST(Factory, RefusesWhatIsNotItsOwn)
{
    Factory* factory = module->getPluginFactory();
    ASSERT_NE(factory, nullptr);
    ClassInfo info{};
    ClassInfo2 info2{};
    ClassInfoUtf16 wide{};
    // There is one class, so 0 is the only valid index; -1 and 1 are its neighbours on either
    // side.
    for (std::int32_t index : {-1, 1, 1000}) {
        EXPECT_EQ(call(factory, &FactoryMethods::getClassInfo, index, &info), kInvalidArgument);
        EXPECT_EQ(call(factory, &FactoryMethods::getClassInfo2, index, &info2), kInvalidArgument);
        EXPECT_EQ(call(factory, &FactoryMethods::getClassInfoUtf16, index, &wide),
                  kInvalidArgument);
    }
    EXPECT_EQ(call(factory, &FactoryMethods::getFactoryInfo, nullptr), kInvalidArgument);
    EXPECT_EQ(call(factory, &FactoryMethods::getClassInfo, 0, nullptr), kInvalidArgument);

    ASSERT_EQ(call(factory, &FactoryMethods::getClassInfo, 0, &info), kOk);
    Uid otherClass{};
    std::memcpy(otherClass.bytes, info.cid, 16);
    // One flipped bit in the last byte gives an identifier as close to the real one as can be, so
    // a comparison that stops short of all 16 bytes would accept it.
    otherClass.bytes[15] ^= 1;
    // Set to a real address before each refused creation: the factory has to overwrite it with
    // null, or a host that looks only at the pointer would go on to use something that is not an
    // instance.
    void* object = &info;
    EXPECT_EQ(call(factory, &FactoryMethods::createInstance, otherClass.bytes, kComponentId.bytes,
                   &object),
              kNoInterface);
    EXPECT_EQ(object, nullptr);
    object = &info;
    EXPECT_EQ(call(factory, &FactoryMethods::createInstance, static_cast<const char*>(nullptr),
                   kComponentId.bytes, &object),
              kNoInterface);
    EXPECT_EQ(object, nullptr);
    // A class of ours asked for an interface it lacks: nothing made, nothing leaked.
    object = &info;
    EXPECT_EQ(call(factory, &FactoryMethods::createInstance, info.cid, kStreamId.bytes, &object),
              kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(call(factory, &FactoryMethods::createInstance, info.cid, kComponentId.bytes,
                   static_cast<void**>(nullptr)),
              kInvalidArgument);
    // Made directly as any of its interfaces.
    for (const Uid* iid : {&kAudioProcessorId, &kEditControllerId, &kUnknownId}) {
        object = nullptr;
        ASSERT_EQ(call(factory, &FactoryMethods::createInstance, info.cid, iid->bytes, &object),
                  kOk);
        ASSERT_NE(object, nullptr);
        // A count of 0 after a single release shows that creation gave exactly one reference,
        // whichever interface was asked for, and not a further one from the query inside it.
        EXPECT_EQ(release(static_cast<Unknown*>(object)), 0u);
    }
    release(factory);
}

// ---------------------------------------------------------------------------------------
// Identifiers: the four words of each, as 16 bytes in Linux and in Windows order.

struct Identifier {
    const char* name;
    // A reference to the harness's own constant and not a copy, so the table checks the very bytes
    // the other tests query with.
    const Uid& ours;
    std::uint32_t words[4];
    const char* linuxBytes;
    const char* windowsBytes;
};

// Linux order writes each word high byte first. Windows order reverses the first word, reverses
// each 16-bit half of the second on its own and leaves the last two alone. For IAudioProcessor,
// 42043F99 becomes 993F0442 and B7DA453C becomes DAB73C45, while A569E79D and 9AAEC33D stay as
// they are.
const Identifier kIdentifiers[] = {
    {"FUnknown",
     kUnknownId,
     {0x00000000, 0x00000000, 0xC0000000, 0x00000046},
     "0000000000000000C000000000000046",
     "0000000000000000C000000000000046"},
    {"IPluginBase",
     kPluginBaseId,
     {0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625},
     "22888DDB156E45AE8358B34808190625",
     "DB8D88226E15AE458358B34808190625"},
    {"IPluginFactory",
     kFactoryId,
     {0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F},
     "7A4D811C52114A1FAED9D2EE0B43BF9F",
     "1C814D7A11521F4AAED9D2EE0B43BF9F"},
    {"IPluginFactory2",
     kFactory2Id,
     {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB},
     "0007B650F24B4C0BA464EDB9F00B2ABB",
     "50B607004BF20B4CA464EDB9F00B2ABB"},
    {"IPluginFactory3",
     kFactory3Id,
     {0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931},
     "4555A2ABC1234E579B12291036878931",
     "ABA2554523C1574E9B12291036878931"},
    {"IComponent",
     kComponentId,
     {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802},
     "E831FF31F2D54301928EBBEE25697802",
     "31FF31E8D5F20143928EBBEE25697802"},
    {"IAudioProcessor",
     kAudioProcessorId,
     {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D},
     "42043F99B7DA453CA569E79D9AAEC33D",
     "993F0442DAB73C45A569E79D9AAEC33D"},
    {"IProcessContextRequirements",
     kContextRequirementsId,
     {0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0},
     "2A654303EF764E3D95B5FE83730EF6D0",
     "0343652A76EF3D4E95B5FE83730EF6D0"},
    {"IEditController",
     kEditControllerId,
     {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E},
     "DCD7BBE37742448DA874AACC979C759E",
     "E3BBD7DC42778D44A874AACC979C759E"},
    {"IBStream",
     kStreamId,
     {0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B},
     "C3BF6EA2309947529B6BF9901EE33E9B",
     "A26EBFC3993052479B6BF9901EE33E9B"},
    {"IParameterChanges",
     kParameterChangesId,
     {0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D},
     "A47796630BB64A56B44384A8466FEB9D",
     "639677A4B60B564AB44384A8466FEB9D"},
    {"IParamValueQueue",
     kValueQueueId,
     {0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA},
     "01263A18ED074F6F98C9D3564686F9BA",
     "183A260107ED6F4F98C9D3564686F9BA"},
    {"IEditController2",
     kEditController2Id,
     {0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038},
     "7F4EFE59F3204967AC27A3AEAFB63038",
     "59FE4E7F20F36749AC27A3AEAFB63038"},
    {"IConnectionPoint",
     kConnectionPointId,
     {0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1},
     "70A4156F6E6E4026989148BFAA60D8D1",
     "6F15A4706E6E2640989148BFAA60D8D1"},
    {"IUnitInfo",
     kUnitInfoId,
     {0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1},
     "3D4BD6B5913A4FD2A886E768A5EB92C1",
     "B5D64B3D3A91D24FA886E768A5EB92C1"},
    {"IEditControllerHostEditing",
     kHostEditingId,
     {0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E},
     "C127120870594098B9DD34B36BB0195E",
     "081227C159709840B9DD34B36BB0195E"},
};

// makeUidIn takes the order as an argument, so the first two checks cover both layouts on
// whichever platform runs the test. The third ties the constant in use to the layout of the
// platform itself.
TEST(Identifiers, SixteenBytesPerPlatform)
{
    for (const Identifier& id : kIdentifiers) {
        SCOPED_TRACE(id.name);
        const auto& w = id.words;
        EXPECT_EQ(hexOf(makeUidIn(false, w[0], w[1], w[2], w[3]).bytes, 16), id.linuxBytes);
        EXPECT_EQ(hexOf(makeUidIn(true, w[0], w[1], w[2], w[3]).bytes, 16), id.windowsBytes);
        EXPECT_EQ(hexOf(id.ours.bytes, 16), kWindows ? id.windowsBytes : id.linuxBytes);
    }
}

// ---------------------------------------------------------------------------------------
// One object, four interfaces, one count.

TEST(Lifetime, SurvivesEveryReleaseOrder)
{
    // The component as created plus four more references, each through its own interface.
    std::array<int, 5> order = {0, 1, 2, 3, 4};
    int orders = 0;
    do {
        std::string error;
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        // The plugin comes with three references and two more are queried here, all on one object.
        // The count therefore starts at 5, and the five releases have to answer 4, 3, 2, 1 and 0
        // in whatever order the interfaces are let go.
        Unknown* held[5];
        held[0] = reinterpret_cast<Unknown*>(plugin->component);
        held[1] = reinterpret_cast<Unknown*>(plugin->processor);
        held[2] = reinterpret_cast<Unknown*>(plugin->controller);
        void* object = nullptr;
        ASSERT_EQ(query(plugin->component, kContextRequirementsId, &object), kOk);
        held[3] = static_cast<Unknown*>(object);
        ASSERT_EQ(query(plugin->controller, kUnknownId, &object), kOk);
        held[4] = static_cast<Unknown*>(object);
        plugin->component = nullptr;  // the test owns the references now
        plugin->processor = nullptr;
        plugin->controller = nullptr;
        call(reinterpret_cast<AudioProcessor*>(held[1]), &AudioProcessorMethods::setProcessing,
             Bool8{0});
        for (int step = 0; step < 5; ++step) {
            const std::uint32_t left = release(held[order[step]]);
            EXPECT_EQ(left, static_cast<std::uint32_t>(4 - step));
            // What is still held still works, through each remaining interface.
            for (int later = step + 1; later < 5; ++later) {
                // This loop has no rounds after the last release, when later would start at 5, so
                // the destroyed object is never touched. Each query is paired with a release,
                // which brings the count back to what the next step expects.
                Unknown* face = held[order[later]];
                void* again = nullptr;
                ASSERT_EQ(query(face, kAudioProcessorId, &again), kOk);
                EXPECT_EQ(call(static_cast<AudioProcessor*>(again),
                               &AudioProcessorMethods::getLatencySamples),
                          1u);
                release(static_cast<AudioProcessor*>(again));
            }
        }
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    // Five references can be released in 5! = 120 orders. next_permutation visits all of them only
    // because the array starts out sorted.
    EXPECT_EQ(orders, 120);
}

TEST(Lifetime, OneIdentityAndNoForeignInterfaces)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    Unknown* faces[] = {reinterpret_cast<Unknown*>(plugin->component),
                        reinterpret_cast<Unknown*>(plugin->processor),
                        reinterpret_cast<Unknown*>(plugin->controller)};
    // A host tells whether two interfaces belong to one object by comparing the pointers they give
    // for FUnknown, so every face has to answer with this same address. Its reference is released
    // at once because only the address is compared; the plugin keeps the object alive.
    void* identity = nullptr;
    ASSERT_EQ(query(faces[0], kUnknownId, &identity), kOk);
    release(static_cast<Unknown*>(identity));
    // Ardour asks for these, and for three identifiers that no public header names.
    const Uid foreign[] = {kEditController2Id,
                           kConnectionPointId,
                           kUnitInfoId,
                           kHostEditingId,
                           kFactoryId,
                           kStreamId,
                           kParameterChangesId,
                           makeUid(0x50553FD9, 0x1D2C4C24, 0xB410F484, 0xC5FB9F3F),
                           makeUid(0xC3B17BC0, 0x2C174494, 0x80293402, 0xFBC4BBF8),
                           makeUid(0x31E29A7A, 0xE55043AD, 0x8B95B9B8, 0xDA1FBE1E)};
    for (Unknown* face : faces) {
        void* same = nullptr;
        ASSERT_EQ(query(face, kUnknownId, &same), kOk);
        EXPECT_EQ(same, identity);
        release(static_cast<Unknown*>(same));
        for (const Uid* iid : {&kComponentId, &kPluginBaseId, &kAudioProcessorId,
                               &kEditControllerId, &kContextRequirementsId}) {
            void* object = nullptr;
            EXPECT_EQ(query(face, *iid, &object), kOk);
            ASSERT_NE(object, nullptr);
            release(static_cast<Unknown*>(object));
        }
        for (const Uid& iid : foreign) {
            // Any non-null address will do: the refusal has to replace it with null.
            void* object = faces;
            EXPECT_EQ(query(face, iid, &object), kNoInterface);
            EXPECT_EQ(object, nullptr);
        }
        // Calls the slot itself so as to hand over a null result pointer. The identifier is one
        // the object does have, so the refusal can only be due to that pointer.
        EXPECT_EQ(reinterpret_cast<const UnknownMethods*>(face->methods)
                      ->queryInterface(face, kComponentId.bytes, nullptr),
                  kInvalidArgument);
    }
    void* requirements = nullptr;
    ASSERT_EQ(query(faces[0], kContextRequirementsId, &requirements), kOk);
    // An answer of 0 tells the host that no field of the process context needs filling in.
    EXPECT_EQ(call(static_cast<ContextRequirements*>(requirements),
                   &ContextRequirementsMethods::getProcessContextRequirements),
              0u);
    release(static_cast<ContextRequirements*>(requirements));
}

// ---------------------------------------------------------------------------------------
// Buses, arrangements, sample sizes, latency.

TEST(Buses, OneStereoBusEachWay)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    Component* c = plugin->component;
    EXPECT_EQ(call(c, &ComponentMethods::getBusCount, std::int32_t{kAudio}, std::int32_t{kInput}),
              1);
    EXPECT_EQ(call(c, &ComponentMethods::getBusCount, std::int32_t{kAudio}, std::int32_t{kOutput}),
              1);
    EXPECT_EQ(call(c, &ComponentMethods::getBusCount, std::int32_t{kEvent}, std::int32_t{kInput}),
              0);
    EXPECT_EQ(call(c, &ComponentMethods::getBusCount, std::int32_t{kEvent}, std::int32_t{kOutput}),
              0);
    for (std::int32_t dir : {kInput, kOutput}) {
        BusInfo bus{};
        ASSERT_EQ(call(c, &ComponentMethods::getBusInfo, std::int32_t{kAudio}, dir, 0, &bus), kOk);
        EXPECT_EQ(bus.mediaType, kAudio);
        EXPECT_EQ(bus.direction, dir);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(utf8Of(bus.name), dir == kInput ? "Stereo In" : "Stereo Out");
        EXPECT_EQ(bus.busType, 0);
        EXPECT_EQ(bus.flags, 1u);
        SpeakerArrangement arrangement = 0;
        EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::getBusArrangement, dir, 0,
                       &arrangement),
                  kOk);
        EXPECT_EQ(arrangement, kStereo);
    }
    // 0 and 1 are kSample32 and kSample64, and both can be processed. The numbers on either side
    // are answered with kFalse, a plain no to a question and not an error.
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::canProcessSampleSize, 0), kOk);
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::canProcessSampleSize, 1), kOk);
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::canProcessSampleSize, 2), kFalse);
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::canProcessSampleSize, -1), kFalse);
    EXPECT_EQ(call(c, &ComponentMethods::setIoMode, 1), kOk);
    Uid controllerClass{};
    // Component and controller are one object, so there is no separate controller class to name.
    // On this answer a host asks the component itself for the controller interface.
    EXPECT_EQ(call(c, &ComponentMethods::getControllerClassId, controllerClass.bytes), kFalse);
}

TEST(Buses, OnlyStereoInAndOutIsAccepted)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    const SpeakerArrangement mono = 0x80000;
    const SpeakerArrangement surround = 0x3F;
    struct Case {
        const char* what;
        std::vector<SpeakerArrangement> ins, outs;
        Result answer;
    } cases[] = {
        {"stereo", {kStereo}, {kStereo}, kOk},
        {"mono", {mono}, {mono}, kFalse},
        {"mono in, stereo out", {mono}, {kStereo}, kFalse},
        {"stereo in, mono out", {kStereo}, {mono}, kFalse},
        {"5.1", {surround}, {surround}, kFalse},
        {"empty", {0}, {0}, kFalse},
        {"a side chain", {kStereo, kStereo}, {kStereo}, kFalse},
        {"no buses", {}, {}, kFalse},
        {"no output", {kStereo}, {}, kFalse},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty list goes in as a null pointer with a count of 0, so the cases without buses
        // also show that the pointer is not followed when there is nothing behind it.
        EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::setBusArrangements,
                       c.ins.empty() ? nullptr : c.ins.data(), std::int32_t(c.ins.size()),
                       c.outs.empty() ? nullptr : c.outs.data(), std::int32_t(c.outs.size())),
                  c.answer);
        SpeakerArrangement arrangement = 0;
        call(plugin->processor, &AudioProcessorMethods::getBusArrangement, std::int32_t{kOutput}, 0,
             &arrangement);
        EXPECT_EQ(arrangement, kStereo) << "a refusal keeps the arrangement";
    }
    // The opposite mismatch: a count of 1 with a null list. It has to be refused before the list
    // is read.
    SpeakerArrangement stereo = kStereo;
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::setBusArrangements, &stereo, 1,
                   static_cast<SpeakerArrangement*>(nullptr), 1),
              kFalse);
}

TEST(Latency, OneFrameAsTheVst24Library)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    // Asked before any setup as well as after it, since a host may read the latency at either time
    // and must get the same answer.
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::getLatencySamples), 1u);
    plugin->start(48000, 512, kSample32);
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::getLatencySamples), 1u);
    auto reference = makeVst2(1, 48000, 512);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->effect()->initialDelay, 1);

    // An impulse comes out one frame late at the centre settings.
    Stereo<double> signal(8);
    // Different heights and opposite signs on the two channels, so swapped or mixed channels would
    // show.
    signal.left[0] = 0.5;
    signal.right[0] = -0.25;
    // The instance was started for 32-bit samples, whose path dithers, so it is restarted on the
    // 64-bit path, which does not. Silent input is still replaced by tiny noise there, which is
    // why the results are compared within 1e-12 and not exactly.
    ASSERT_EQ(plugin->restart(48000, 512, kSample64), kOk);
    ASSERT_EQ(plugin->process(signal.channels(), signal.channels(), 8), kOk);
    EXPECT_NEAR(signal.left[1], 0.5, 1e-12);
    EXPECT_NEAR(signal.right[1], -0.25, 1e-12);
    EXPECT_NEAR(signal.left[0], 0.0, 1e-12);
}

TEST(Latency, TheTailHoldsTheRingOut)
{
    // A burst of low tone, then silence: past the tail nothing is left above -120 dB.
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (double setting : {0.25, 0.75, 1.0}) {
            SCOPED_TRACE(rate);
            SCOPED_TRACE(setting);
            auto plugin = makePlugin();
            ASSERT_TRUE(plugin);
            ASSERT_EQ(plugin->start(rate, 1 << 16, kSample64), kOk);
            const std::uint32_t tail =
                call(plugin->processor, &AudioProcessorMethods::getTailSamples);
            // One frame of latency and a hundredth of a second, rounded up: 442 frames at 44100
            // and 1921 at 192000.
            EXPECT_EQ(tail, 1 + static_cast<std::uint32_t>(std::ceil(0.01 * rate)));
            // The tone moves 0.01 radians per frame, a period of about 628 frames: some 70 Hz at
            // 44100 and 306 Hz at 192000. The burst holds more than seven periods, so the filters
            // are well under way when it stops.
            const std::int32_t burst = 4800;
            Stereo<double> signal(1 << 16);
            for (std::int32_t i = 0; i < burst; ++i)
                signal.left[i] = signal.right[i] = 0.9 * std::sin(0.01 * i);
            for (ParamId id = 0; id < 4; ++id)
                plugin->queueChange(id, 0, setting);
            ASSERT_EQ(plugin->process(signal.channels(), signal.channels(), 1 << 16), kOk);
            // The first frame the reported tail promises to be quiet. At 44100 that is 4800 + 442
            // = 5242, and every frame from there to the end of the 65536 is checked.
            for (std::size_t i = burst + tail; i < signal.left.size(); ++i) {
                ASSERT_LT(std::fabs(signal.left[i]), 1e-6) << i;
                ASSERT_LT(std::fabs(signal.right[i]), 1e-6) << i;
            }
        }
}

// The tail in frames saturates at the largest count the answer holds: at absurd rates its
// conversion would otherwise leave the range of the type (wrapping to nonsense, 1 at 1e30).
TEST(Latency, TheTailAtAbsurdRatesIsTheLargestCount)
{
    // The count is 32 bits wide and its largest value is 4294967295. A hundredth of 4e11 is about
    // 4.0e9 and still fits, while a hundredth of 4.3e11 is 4.3e9 and does not, so the change to
    // the largest count lies between the first two cases. The expected count goes through float
    // because the rate is held as one, and at this size its rounding moves the result.
    const struct {
        double rate;
        std::uint32_t tail;
    } cases[] = {{4e11, 1 + static_cast<std::uint32_t>(std::ceil(0.01 * double(float(4e11))))},
                 {4.3e11, 0xffffffffu},
                 {1e12, 0xffffffffu},
                 {1e30, 0xffffffffu},
                 {double(std::numeric_limits<float>::max()), 0xffffffffu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        ASSERT_EQ(plugin->start(c.rate, 64, kSample32), kOk);
        EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::getTailSamples), c.tail);
    }
}

// ---------------------------------------------------------------------------------------
// Parameters and their texts.

TEST(Parameters, TheTable)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    ASSERT_EQ(call(plugin->controller, &EditControllerMethods::getParameterCount), 6);
    // A step count of 0 means a continuous parameter and 1 a switch with two states. In the flags,
    // 1 marks a parameter that can be automated and 1 << 16 the one a host may tie to its own
    // bypass button.
    const struct {
        const char* title;
        std::int32_t steps;
        double defaultValue;
        std::int32_t flags;
    } expected[] = {{"High", 0, 0.5, 1}, {"HMid", 0, 0.5, 1}, {"LMid", 0, 0.5, 1},
                    {"Bass", 0, 0.5, 1}, {"Out", 0, 1.0, 1},  {"Bypass", 1, 0.0, 1 | (1 << 16)}};
    for (std::int32_t index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        ParameterInfo info;
        // Several expected fields are 0 or an empty text, which a zeroed record would satisfy by
        // itself. With this fill they match only if the module wrote them.
        std::memset(&info, 0x5a, sizeof info);
        ASSERT_EQ(call(plugin->controller, &EditControllerMethods::getParameterInfo, index, &info),
                  kOk);
        EXPECT_EQ(info.id, static_cast<ParamId>(index));
        EXPECT_EQ(utf8Of(info.title), expected[index].title);
        EXPECT_EQ(utf8Of(info.shortTitle), expected[index].title);
        EXPECT_EQ(utf8Of(info.units), "");
        EXPECT_EQ(info.stepCount, expected[index].steps);
        EXPECT_EQ(info.defaultNormalizedValue, expected[index].defaultValue);
        EXPECT_EQ(info.unitId, 0);
        EXPECT_EQ(info.flags, expected[index].flags);
        EXPECT_EQ(controllerValue(*plugin, info.id), expected[index].defaultValue);
    }
    // The names are the VST 2.4 library's.
    auto reference = makeVst2(1, 44100, 64);
    ASSERT_TRUE(reference);
    for (std::int32_t index = 0; index < 5; ++index)
        EXPECT_EQ(reference->text(effGetParamName, index), expected[index].title);
}

TEST(Parameters, TextsAreTheVst24Display)
{
    auto plugin = makePlugin();
    auto reference = makeVst2(1, 44100, 64);
    ASSERT_TRUE(plugin && reference);
    // The display cuts digits and does not round. The float nearest to 0.7 is about 0.69999999, so
    // it shows as 0.699999, while the one nearest to 0.1 lies slightly above it and shows as
    // 0.100000.
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.0f, "0.000000"}, {0.25f, "0.250000"}, {0.5f, "0.500000"}, {0.7f, "0.699999"},
                 {0.9f, "0.899999"}, {0.1f, "0.100000"},  {1.0f, "1.000000"}};
    for (ParamId id = 0; id < 5; ++id)
        for (const auto& c : cases) {
            EXPECT_EQ(textOf(*plugin, id, c.value), c.text);
            reference->setParameter(static_cast<VstInt32>(id), c.value);
            EXPECT_EQ(reference->text(effGetParamDisplay, static_cast<VstInt32>(id)), c.text);
        }
    // Past the range the VST 2.4 display shows the value held; a VST3 host is only ever
    // shown values within it.
    reference->setParameter(0, 1.5f);
    EXPECT_EQ(reference->text(effGetParamDisplay, 0), "1.500000");
    EXPECT_EQ(textOf(*plugin, 0, 1.5), "1.000000");
    // A value with more digits than a float holds reads as the float the audio will use.
    EXPECT_EQ(textOf(*plugin, 0, 0.7), "0.699999");
    EXPECT_EQ(textOf(*plugin, kBypass, 0.0), "Off");
    EXPECT_EQ(textOf(*plugin, kBypass, 1.0), "On");
    EXPECT_EQ(textOf(*plugin, 6, 0.5), "<refused>");
    EXPECT_EQ(call(plugin->controller, &EditControllerMethods::getParamStringByValue, ParamId{0},
                   0.5, static_cast<Utf16*>(nullptr)),
              kInvalidArgument);
}

TEST(Parameters, TextsParseBackToWhatTheyShow)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    // Spaces around the number, a sign and a bare fraction are accepted; an exponent, a decimal
    // comma, a word or anything left over after the number is refused. A number outside the range
    // is not an error but is clamped, so "2" and "12.50000" give 1 and "-0.5" gives 0. The bypass
    // also takes its two names, and a number it turns into one of its two states.
    const struct {
        ParamId id;
        const char* text;
        Result answer;
        double value;  // checked when the answer is kOk
    } cases[] = {
        {0, "0.5", kOk, 0.5},       {0, "0.500000", kOk, 0.5},     {1, "1", kOk, 1.0},
        {2, " 0.25 ", kOk, 0.25},   {3, ".75", kOk, 0.75},         {4, "+0.125", kOk, 0.125},
        {0, "2", kOk, 1.0},         {0, "-0.5", kOk, 0.0},         {0, "12.50000", kOk, 1.0},
        {0, "0", kOk, 0.0},         {0, "abc", kFalse, 0},         {0, "", kFalse, 0},
        {0, "0.5x", kFalse, 0},     {0, "1e-3", kFalse, 0},        {0, "-", kFalse, 0},
        {0, ".", kFalse, 0},        {0, "0,5", kFalse, 0},         {0, "nan", kFalse, 0},
        {kBypass, "On", kOk, 1.0},  {kBypass, "off", kOk, 0.0},    {kBypass, "1", kOk, 1.0},
        {kBypass, "0.2", kOk, 0.0}, {kBypass, "maybe", kFalse, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No text can parse to -7, so an answer of kOk with nothing written would fail the
        // comparison below.
        double value = -7.0;
        EXPECT_EQ(valueOf(*plugin, c.id, c.text, value), c.answer);
        if (c.answer == kOk) {
            EXPECT_EQ(value, c.value);
        }
    }
    double value = 0.0;
    EXPECT_EQ(valueOf(*plugin, 6, "0.5", value), kInvalidArgument);
    EXPECT_EQ(call(plugin->controller, &EditControllerMethods::getParamValueByString, ParamId{0},
                   static_cast<Utf16*>(nullptr), &value),
              kInvalidArgument);
    std::u16string text = u"0.5";
    EXPECT_EQ(call(plugin->controller, &EditControllerMethods::getParamValueByString, ParamId{0},
                   text.data(), static_cast<ParamValue*>(nullptr)),
              kInvalidArgument);
    // A valid number followed by a character outside ASCII: the whole text is refused, and not
    // read up to that character.
    std::u16string foreign = u"0.5\u00b5";
    EXPECT_EQ(call(plugin->controller, &EditControllerMethods::getParamValueByString, ParamId{0},
                   foreign.data(), &value),
              kFalse);

    // Every text the display can show reads back as a value showing the same text.
    for (int step = 0; step <= 4000; ++step) {
        // Because the display cuts digits, a float only slightly below the shown number would show
        // one step less: a value just under 0.699999 reads as 0.699998. The parser therefore has
        // to land on a float that is not below its text, which plain rounding to the nearest float
        // does not promise.
        const float shown = static_cast<float>(step) / 4000.0f;
        const std::string display = textOf(*plugin, 1, shown);
        double parsed = -1.0;
        ASSERT_EQ(valueOf(*plugin, 1, display, parsed), kOk) << display;
        EXPECT_EQ(textOf(*plugin, 1, parsed), display);
        // Going to float and back must change nothing, so what the host sends on after parsing is
        // exactly a value the audio can hold.
        EXPECT_EQ(static_cast<double>(static_cast<float>(parsed)), parsed) << "a float's value";
    }
}

TEST(Parameters, PlainIsNormalisedAndTheControllerKeepsItsCopy)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    EditController* c = plugin->controller;
    for (double v : {0.0, 0.3, 0.75, 1.0}) {
        // Plain and normalised values are the same scale here, so both conversions hand an
        // in-range value back unchanged, with no rounding to float on the way.
        EXPECT_EQ(call(c, &EditControllerMethods::normalizedParamToPlain, ParamId{2}, v), v);
        EXPECT_EQ(call(c, &EditControllerMethods::plainParamToNormalized, ParamId{2}, v), v);
    }
    EXPECT_EQ(call(c, &EditControllerMethods::setParamNormalized, ParamId{0}, 0.25), kOk);
    EXPECT_EQ(controllerValue(*plugin, 0), 0.25);
    EXPECT_EQ(call(c, &EditControllerMethods::setParamNormalized, ParamId{1}, 1.5), kOk);
    EXPECT_EQ(controllerValue(*plugin, 1), 1.0);
    EXPECT_EQ(call(c, &EditControllerMethods::setParamNormalized, ParamId{1}, -3.0), kOk);
    EXPECT_EQ(controllerValue(*plugin, 1), 0.0);
    // Numbers out of range are clamped and accepted, but a value that is not a number has no
    // nearest setting: it is refused, and the 0.25 set before has to stand.
    EXPECT_EQ(call(c, &EditControllerMethods::setParamNormalized, ParamId{0},
                   std::numeric_limits<double>::quiet_NaN()),
              kInvalidArgument);
    EXPECT_EQ(controllerValue(*plugin, 0), 0.25);
    // The bypass has two states, so 0.7 is stored as 1 and not as sent.
    EXPECT_EQ(call(c, &EditControllerMethods::setParamNormalized, kBypass, 0.7), kOk);
    EXPECT_EQ(controllerValue(*plugin, kBypass), 1.0);
    // 6 is the first identifier after the bypass. The other two become negative when cast to the
    // signed index of getParameterInfo, so they test both sides of its range.
    for (ParamId unknown : {ParamId{6}, ParamId{0x80000000u}, ParamId{0xFFFFFFFFu}}) {
        EXPECT_EQ(call(c, &EditControllerMethods::setParamNormalized, unknown, 0.5),
                  kInvalidArgument);
        EXPECT_EQ(controllerValue(*plugin, unknown), 0.0);
        ParameterInfo info{};
        EXPECT_EQ(call(c, &EditControllerMethods::getParameterInfo, std::int32_t(unknown), &info),
                  kInvalidArgument);
    }
    // The controller's copy is not the audio's: the state still holds the defaults.
    EXPECT_EQ(plugin->state(), savedStateOf(kDefaults));
    EXPECT_EQ(call(c, &EditControllerMethods::createView, "editor"), nullptr);
    EXPECT_EQ(call(c, &EditControllerMethods::setComponentHandler, nullptr), kOk);
}

// ---------------------------------------------------------------------------------------
// State.

std::vector<unsigned char> bytesOf(std::initializer_list<float> values)
{
    std::vector<unsigned char> bytes;
    for (float value : values) {
        // The bits are copied out with memcpy and written low byte first by shifting, so the
        // result does not depend on the machine's own byte order: 0.5f is 3f000000 in bits and
        // gives 00 00 00 3f.
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return bytes;
}

TEST(State, RoundTripAndTheControllerInStep)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->state(), savedStateOf(kDefaults));

    // Values reach the audio through process(), as hosts send them.
    const std::array<float, 5> values = {0.1f, 0.2f, 0.7f, 0.9f, 0.35f};
    plugin->start(44100, 64, kSample32);
    for (ParamId id = 0; id < 5; ++id)
        plugin->queueChange(id, 0, values[id]);
    Stereo<float> block(64);
    ASSERT_EQ(plugin->process(block.channels(), block.channels(), 64), kOk);
    const std::vector<unsigned char> saved = plugin->state();
    EXPECT_EQ(saved, savedStateOf(values));

    auto restored = makePlugin();
    ASSERT_TRUE(restored);
    restored->start(44100, 64, kSample32);  // Ardour restores while active
    MemoryStream stream(saved);
    // One object is both component and controller, so this call alone has to bring the
    // controller's values along; no setComponentState follows it here.
    ASSERT_EQ(call(restored->component, &ComponentMethods::setState, stream.stream()), kOk);
    EXPECT_EQ(restored->state(), saved);
    for (ParamId id = 0; id < 5; ++id)
        EXPECT_EQ(controllerValue(*restored, id), values[id]) << "the controller shows the state";

    // The controller alone, from the bytes a host passes it: the audio is not touched.
    auto viewer = makePlugin();
    ASSERT_TRUE(viewer);
    MemoryStream forController(saved);
    ASSERT_EQ(
        call(viewer->controller, &EditControllerMethods::setComponentState, forController.stream()),
        kOk);
    for (ParamId id = 0; id < 5; ++id)
        EXPECT_EQ(controllerValue(*viewer, id), values[id]);
    EXPECT_EQ(viewer->state(), savedStateOf(kDefaults));

    // The controller's own state is empty, and accepted empty.
    MemoryStream own;
    EXPECT_EQ(call(viewer->controller, &EditControllerMethods::getState, own.stream()), kOk);
    EXPECT_TRUE(own.bytes.empty());
    EXPECT_EQ(call(viewer->controller, &EditControllerMethods::setState, own.stream()), kOk);
}

TEST(State, DamagedOrShortStatesAsTheVst24Chunk)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // readChunk is the most bytes the stream gives in one read: 1 << 30 hands over everything at
    // once, while 1 and 7 make the loader gather values that are split between reads. Twenty
    // bytes, five floats, are the least that loads. With less the answer is kFalse and every
    // setting stays, with no partial load.
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        std::int32_t readChunk;
        Result answer;
        std::array<float, 5> result;
    } cases[] = {
        {"clamped", bytesOf({-0.2f, 1.7f, 0.3f, 0.5f, 2.0f}), 1 << 30, kOk, {0, 1, 0.3f, 0.5f, 1}},
        {"longer than ours",
         [] {
             auto b = bytesOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 9.0f});
             return b;
         }(),
         1 << 30,
         kOk,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}},
        {"one byte per read",
         bytesOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}),
         1,
         kOk,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}},
        {"not a number keeps the setting",
         bytesOf({nan, 0.2f, nan, 0.4f, 0.6f}),
         1 << 30,
         kOk,
         {0.25f, 0.2f, 0.75f, 0.4f, 0.6f}},
        {"infinities",
         bytesOf({INFINITY, -INFINITY, 0.3f, 0.4f, 0.6f}),
         7,
         kOk,
         {1, 0, 0.3f, 0.4f, 0.6f}},
        {"empty", {}, 1 << 30, kFalse, {0.25f, 0.5f, 0.75f, 1, 0.125f}},
        {"19 bytes",
         std::vector<unsigned char>(19, 0),
         1 << 30,
         kFalse,
         {0.25f, 0.5f, 0.75f, 1, 0.125f}},
    };
    // No two of these are equal and four of the five differ from the defaults, so a setting that
    // was kept can be told from one that was reset or put in the wrong place.
    const std::array<float, 5> before = {0.25f, 0.5f, 0.75f, 1.0f, 0.125f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        ASSERT_EQ(plugin->setState(chunkOf(before)), kOk);
        MemoryStream stream(c.bytes);
        stream.chunk = c.readChunk;
        EXPECT_EQ(call(plugin->component, &ComponentMethods::setState, stream.stream()), c.answer);
        EXPECT_EQ(plugin->state(), savedStateOf(c.result));
        // The first stream has been read by now, so the controller gets one of its own over the
        // same bytes and has to reach the same answer and the same values.
        MemoryStream again(c.bytes);
        again.chunk = c.readChunk;
        EXPECT_EQ(
            call(plugin->controller, &EditControllerMethods::setComponentState, again.stream()),
            c.answer);
        for (ParamId id = 0; id < 5; ++id)
            EXPECT_EQ(controllerValue(*plugin, id), c.result[id]) << "parameter " << id;

        // The VST 2.4 library gives the same values for the same bytes.
        if (c.bytes.size() >= 20) {
            auto reference = makeVst2(1, 44100, 64);
            ASSERT_TRUE(reference);
            EXPECT_EQ(valuesAfterChunks(*reference, chunkOf(before), c.bytes), c.result);
        }
    }
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(call(plugin->component, &ComponentMethods::setState, static_cast<Stream*>(nullptr)),
              kInvalidArgument);
    EXPECT_EQ(call(plugin->component, &ComponentMethods::getState, static_cast<Stream*>(nullptr)),
              kInvalidArgument);
    EXPECT_EQ(call(plugin->controller, &EditControllerMethods::setComponentState,
                   static_cast<Stream*>(nullptr)),
              kInvalidArgument);
    // If the host's stream takes no bytes, the caller has to learn that nothing was saved.
    MemoryStream refusing;
    refusing.refuseWrites = true;
    EXPECT_EQ(call(plugin->component, &ComponentMethods::getState, refusing.stream()), kFalse);
    // Three bytes per write at most: the 26 bytes of the state need nine writes, so getState has
    // to go on from where each partial write stopped.
    MemoryStream trickle;
    trickle.chunk = 3;
    EXPECT_EQ(call(plugin->component, &ComponentMethods::getState, trickle.stream()), kOk);
    EXPECT_EQ(trickle.bytes, savedStateOf(kDefaults));
}

// Whatever the audio holds (a host's point through process() is kept as sent, not a number
// included, and a state whose value is not a number leaves it so), the controller reports
// only what the audio plays, within 0..1: hosts draw, store and send back what they see.
TEST(State, TheControllerReportsOnlyShowableValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const ReportedValue& hostile : kReportedValues) {
        SCOPED_TRACE(hostile.what);
        auto plugin = makePlugin();
        ASSERT_TRUE(plugin);
        ASSERT_EQ(plugin->start(44100, 64, kSample32), kOk);
        plugin->queueChange(3, 0, hostile.value);
        Stereo<float> block = testSignal<float>(64);
        ASSERT_EQ(plugin->process(block.channels(), block.channels(), 64), kOk);
        // The value at index 3 is not a number, so the load leaves the audio's hostile setting in
        // place and then shows the controller what the audio holds. That is the way such a setting
        // can come to be reported. Index 2 carries an ordinary value to show that the load itself
        // took place.
        ASSERT_EQ(plugin->setState(bytesOf({0.1f, 0.2f, 0.3f, nan, 0.6f})), kOk);
        const double shown = controllerValue(*plugin, 3);
        EXPECT_TRUE(isShowable(shown)) << shown;
        EXPECT_EQ(shown, hostile.shown);
        EXPECT_EQ(controllerValue(*plugin, 2), 0.3f);

        EditController* c = plugin->controller;
        EXPECT_EQ(call(c, &EditControllerMethods::normalizedParamToPlain, ParamId{3}, hostile.value),
                  hostile.shown);
        EXPECT_EQ(call(c, &EditControllerMethods::plainParamToNormalized, ParamId{3}, hostile.value),
                  hostile.shown);
        EXPECT_EQ(textOf(*plugin, 3, hostile.value), textOf(*plugin, 3, hostile.shown));
        const double bypassPlain =
            call(c, &EditControllerMethods::normalizedParamToPlain, kBypass, hostile.value);
        // The bypass is a switch, so even for these values the answer has to be exactly 0 or 1 and
        // nothing between.
        EXPECT_TRUE(bypassPlain == 0.0 || bypassPlain == 1.0) << bypassPlain;
        call(c, &EditControllerMethods::setParamNormalized, ParamId{1}, hostile.value);
        EXPECT_TRUE(isShowable(controllerValue(*plugin, 1)));

        // The controller alone, from the bytes of a state that holds the value itself.
        MemoryStream stream(bytesOf({0.5f, 0.5f, 0.5f, static_cast<float>(hostile.value), 1.0f}));
        ASSERT_EQ(call(c, &EditControllerMethods::setComponentState, stream.stream()), kOk);
        EXPECT_TRUE(isShowable(controllerValue(*plugin, 3)));
    }
}

// The bypass rides after the five values: a tail of ours sets it, no tail at all (every state
// saved before the tail existed) means off, and bytes that are not a tail this build reads
// keep the current setting, as a value that is not a number does; the values load as ever.
TEST(State, TheBypassAfterTheChunk)
{
    // This local name hides vst3::Result inside the test. kKept stands for the setting from before
    // the load, whichever it was.
    enum Result { kOff, kOn, kKept };
    // Puts the given bytes behind a complete 20-byte chunk. A full tail is six bytes, four of tag,
    // one of version and one for the switch, so a whole state is 26 bytes.
    auto tail = [](std::initializer_list<unsigned char> bytes) {
        std::vector<unsigned char> state = chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f});
        state.insert(state.end(), bytes);
        return state;
    };
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        std::int32_t readChunk;
        Result bypass;
    } cases[] = {
        {"no tail", tail({}), 1 << 30, kOff},
        {"on", tail({'Z', 'v', 'b', 'y', 1, 1}), 1 << 30, kOn},
        {"off", tail({'Z', 'v', 'b', 'y', 1, 0}), 1 << 30, kOff},
        {"on, one byte per read", tail({'Z', 'v', 'b', 'y', 1, 1}), 1, kOn},
        {"on, more after it", tail({'Z', 'v', 'b', 'y', 1, 1, 0, 7}), 1 << 30, kOn},
        {"another tag", tail({'Z', 'v', 'b', 'x', 1, 1}), 1 << 30, kKept},
        {"an unknown version", tail({'Z', 'v', 'b', 'y', 2, 1}), 1 << 30, kKept},
        {"a switch neither 0 nor 1", tail({'Z', 'v', 'b', 'y', 1, 2}), 1 << 30, kKept},
        {"cut short", tail({'Z', 'v', 'b', 'y', 1}), 1 << 30, kKept},
        {"one byte", tail({1}), 1 << 30, kKept},
    };
    for (const auto& c : cases)
        for (bool before : {false, true}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(before ? "bypassed before" : "not bypassed before");
            // Each case runs from both starting settings because one alone could not tell "kept"
            // from "off" or "on": with another tag the result has to be off after off and on after
            // on, while with no tail it is off after both.
            const bool expected = c.bypass == kKept ? before : c.bypass == kOn;
            auto plugin = makePlugin();
            ASSERT_TRUE(plugin);
            ASSERT_EQ(plugin->setState(savedStateOf(kDefaults, before)), kOk);
            MemoryStream stream(c.bytes);
            stream.chunk = c.readChunk;
            ASSERT_EQ(call(plugin->component, &ComponentMethods::setState, stream.stream()), kOk);
            EXPECT_EQ(plugin->state(), savedStateOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f}, expected));
            EXPECT_EQ(controllerValue(*plugin, kBypass), expected ? 1.0 : 0.0);

            // The controller alone reads the same bytes the same way.
            auto viewer = makePlugin();
            ASSERT_TRUE(viewer);
            ASSERT_EQ(viewer->setState(savedStateOf(kDefaults, before)), kOk);
            MemoryStream again(c.bytes);
            again.chunk = c.readChunk;
            ASSERT_EQ(
                call(viewer->controller, &EditControllerMethods::setComponentState, again.stream()),
                kOk);
            EXPECT_EQ(controllerValue(*viewer, kBypass), expected ? 1.0 : 0.0);
            EXPECT_EQ(controllerValue(*viewer, 4), 0.6f);
        }
}

// What the build before the bypass was saved wrote (values 0.65 0.45 0.4 0.7 0.9 sent
// through process(), bypassed: the bypass was not in its state). Every session saved until
// then holds such a state.
constexpr unsigned char kStateWithoutBypass[] = {0x66, 0x66, 0x26, 0x3f, 0x66, 0x66, 0xe6,
                                                 0x3e, 0xcd, 0xcc, 0xcc, 0x3e, 0x33, 0x33,
                                                 0x33, 0x3f, 0x66, 0x66, 0x66, 0x3f};

TEST(State, AStateFromBeforeTheBypassLoadsUnbypassedWithItsValues)
{
    const std::vector<unsigned char> old(std::begin(kStateWithoutBypass),
                                         std::end(kStateWithoutBypass));
    const std::array<float, 5> values = {0.65f, 0.45f, 0.4f, 0.7f, 0.9f};
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->start(48000, 64, kSample64), kOk);
    // Bypassed beforehand, so the load has to switch the bypass off and cannot pass by leaving it
    // as it was.
    ASSERT_EQ(plugin->setState(savedStateOf(kDefaults, true)), kOk);
    ASSERT_EQ(plugin->loadPreset({old, {}}), kOk);
    EXPECT_EQ(plugin->state(), savedStateOf(values, false));
    for (ParamId id = 0; id < 5; ++id)
        EXPECT_EQ(controllerValue(*plugin, id), values[id]);
    EXPECT_EQ(controllerValue(*plugin, kBypass), 0.0);
    // It plays processed, as an instance that never was bypassed given the same state.
    Stereo<double> signal = testSignal<double>(256), heard(256), expected(256);
    ASSERT_EQ(plugin->process(signal.channels(), heard.channels(), 256), kOk);
    // Made with the same default seed as the first instance, so both have the same noise and the
    // outputs can be compared for equality.
    auto fresh = makePlugin();
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->start(48000, 64, kSample64), kOk);
    ASSERT_EQ(fresh->setState(old), kOk);
    ASSERT_EQ(fresh->process(signal.channels(), expected.channels(), 256), kOk);
    EXPECT_TRUE(heard == expected);
    // Bypassed, frame 100 would be input frame 99. Without this check, two instances that were
    // both bypassed would also agree with each other.
    EXPECT_FALSE(heard.left[100] == signal.left[99]);
}

// ---------------------------------------------------------------------------------------
// Processing, against the VST 2.4 library driven with the same pieces and values.

struct Point {
    ParamId id;
    std::int32_t offset;
    double value;
};

// Runs `blocks` through VST3 with the points given per block, and through VST 2.4 cut at
// the same points; both outputs are returned.
template <typename Sample>
void runBoth(const std::vector<std::int32_t>& blocks, const std::vector<std::vector<Point>>& points,
             bool inPlace, Stereo<Sample>& viaVst3, Stereo<Sample>& viaVst2, double rate = 44100)
{
    const std::int32_t total = std::accumulate(blocks.begin(), blocks.end(), 0);
    const Stereo<Sample> input = testSignal<Sample>(static_cast<std::size_t>(total));
    viaVst3 = Stereo<Sample>(static_cast<std::size_t>(total));
    viaVst2 = Stereo<Sample>(static_cast<std::size_t>(total));
    const std::int32_t size = sizeof(Sample) == sizeof(float) ? kSample32 : kSample64;

    // Both sides get the seed 11 and so the same noise, without which no bit-for-bit comparison
    // could hold. The ASSERTs return from this function only, which leaves the callers' outputs at
    // different or empty contents, and the failure is already recorded.
    auto plugin = makePlugin(11);
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->start(rate, 4096, size), kOk);
    auto reference = makeVst2(11, static_cast<float>(rate), 4096);
    ASSERT_TRUE(reference);

    std::int32_t start = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::int32_t frames = blocks[b];
        // A fresh copy for each block, because in-place processing overwrites it while the VST 2.4
        // side still has to read the same input below.
        Stereo<Sample> work(static_cast<std::size_t>(frames));
        std::copy_n(input.left.begin() + start, frames, work.left.begin());
        std::copy_n(input.right.begin() + start, frames, work.right.begin());
        Stereo<Sample> out(static_cast<std::size_t>(frames));
        const std::vector<Point> none;
        const std::vector<Point>& here = b < points.size() ? points[b] : none;
        for (const Point& p : here)
            plugin->queueChange(p.id, p.offset, p.value);
        ASSERT_EQ(
            plugin->process(work.channels(), inPlace ? work.channels() : out.channels(), frames),
            kOk);
        const Stereo<Sample>& result = inPlace ? work : out;
        std::copy_n(result.left.begin(), frames, viaVst3.left.begin() + start);
        std::copy_n(result.right.begin(), frames, viaVst3.right.begin() + start);

        // The same block for VST 2.4: cut where a point lands, values set before each piece.
        std::vector<std::int32_t> cuts = {0, frames};
        // Only points inside the block make a cut. In a block of 512 with points at 37, 100, 100
        // and 511, the cuts become 0, 37, 100, 511 and 512, so the reference runs pieces of 37,
        // 63, 411 and 1 frames.
        for (const Point& p : here)
            if (p.offset > 0 && p.offset < frames)
                cuts.push_back(p.offset);
        std::sort(cuts.begin(), cuts.end());
        // Two points on one frame must not produce an empty piece. For a block of 0 frames the
        // list {0, 0} shrinks to {0} and no piece runs; a point at offset 0 is then at the block's
        // end and is set by the last loop.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            // Points are set in list order, so the later of two for one parameter on the same
            // frame holds. An offset below 0 counts as frame 0.
            for (const Point& p : here)
                if (std::max(p.offset, 0) == cuts[c] || (c == 0 && p.offset <= 0))
                    reference->setParameter(static_cast<VstInt32>(p.id),
                                            static_cast<float>(p.value));
            const std::int32_t from = start + cuts[c];
            const std::int32_t count = cuts[c + 1] - cuts[c];
            Sample* in[2] = {const_cast<Sample*>(input.left.data()) + from,
                             const_cast<Sample*>(input.right.data()) + from};
            Sample* o[2] = {viaVst2.left.data() + from, viaVst2.right.data() + from};
            reference->process(in, o, count);
        }
        // Points at or past the end come after the audio, so they are first heard in the next
        // block. Set in turn, the last one for each parameter stands.
        for (const Point& p : here)
            if (p.offset >= frames)
                reference->setParameter(static_cast<VstInt32>(p.id), static_cast<float>(p.value));
        start += frames;
    }
}

TEST(Processing, ABlockCutAtItsPointsIsTheVst24LibraryRunInThosePieces)
{
    // The third block has two points on frame 250 for different parameters, one on its last frame
    // and one at 2000, which must not be heard before the fourth block. That one is a single frame
    // long, so its whole audio depends on the points and filter state handed over from the block
    // before.
    const std::vector<std::int32_t> blocks = {512, 512, 1000, 1, 300, 512};
    const std::vector<std::vector<Point>> points = {
        {{0, 0, 0.9}, {3, 0, 0.1}},  // at the start, like Ardour
        {{1, 37, 0.2}, {1, 100, 0.8}, {4, 100, 0.6}, {2, 511, 1.0}},
        {{0, 1, 0.0}, {3, 250, 1.0}, {0, 250, 0.4}, {0, 999, 0.55}, {4, 2000, 0.9}},
        {{2, 0, 0.3}},
        {{3, 299, 0.33333333333}},
        {},
    };
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        Stereo<float> vst3a(0), vst2a(0);
        runBoth(blocks, points, inPlace, vst3a, vst2a);
        EXPECT_TRUE(vst3a == vst2a) << "32-bit";
        Stereo<double> vst3b(0), vst2b(0);
        runBoth(blocks, points, inPlace, vst3b, vst2b, 96000);
        EXPECT_TRUE(vst3b == vst2b) << "64-bit";
    }
}

TEST(Processing, ChangesLandOnTheirFrame)
{
    // Out drops to 0 at frame 200: from frame 201 on (one frame of latency) all is silent
    // but the dither, and before it nothing is.
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    // The 64-bit path has no dither, so a level of 0 gives exact zeros that can be compared as
    // such.
    plugin->start(44100, 512, kSample64);
    Stereo<double> block = testSignal<double>(512);
    plugin->queueChange(4, 200, 0.0);
    ASSERT_EQ(plugin->process(block.channels(), block.channels(), 512), kOk);
    for (int frame = 1; frame <= 200; ++frame)
        ASSERT_NE(block.left[frame], 0.0) << frame;
    for (int frame = 202; frame < 512; ++frame)
        ASSERT_EQ(block.left[frame], 0.0) << frame;
}

TEST(Processing, TheFlushCallTakesParametersOnly)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    plugin->start(44100, 512, kSample32);
    plugin->queueChange(0, 0, 0.125);
    plugin->queueChange(4, 0, 0.5);
    plugin->queueChange(4, 3, 0.75);  // the last point of a queue stands
    ASSERT_EQ(plugin->process<float>(nullptr, nullptr, 0), kOk);
    EXPECT_EQ(plugin->state(), savedStateOf({0.125f, 0.5f, 0.5f, 0.5f, 0.75f}));

    // With buffers: they are not touched.
    Stereo<float> block(16);
    std::fill(block.left.begin(), block.left.end(), 0.5f);
    plugin->queueChange(1, 0, 1.0);
    ASSERT_EQ(plugin->process(block.channels(), block.channels(), 0), kOk);
    EXPECT_EQ(block.left, std::vector<float>(16, 0.5f));
    EXPECT_EQ(plugin->state(), savedStateOf({0.125f, 1.0f, 0.5f, 0.5f, 0.75f}));

    // A flush between two blocks changes the sound exactly as the same values set between
    // two VST 2.4 blocks.
    Stereo<float> vst3(0), vst2(0);
    runBoth<float>({256, 0, 256}, {{}, {{2, 0, 0.9}}, {}}, false, vst3, vst2);
    EXPECT_TRUE(vst3 == vst2);
}

TEST(Processing, BypassIsTheInputOneFrameLateAndTheEffectGoesOn)
{
    const std::int32_t frames = 2048;
    const Stereo<float> input = testSignal<float>(frames);
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        // The same seed and the same points for parameter 3, so any difference between the two
        // comes from the bypass. That they agree bit for bit again from frame 1500 shows that the
        // filters and the noise moved on underneath while the bypass was on.
        auto bypassed = makePlugin(5);
        auto plain = makePlugin(5);
        ASSERT_TRUE(bypassed && plain);
        bypassed->start(48000, frames, kSample32);
        plain->start(48000, frames, kSample32);
        for (auto* p : {bypassed.get(), plain.get()})
            p->queueChange(3, 0, 0.9);
        bypassed->queueChange(kBypass, 500, 1.0);
        bypassed->queueChange(kBypass, 1500, 0.0);
        // Copies, because processing in place overwrites them and the untouched input is still
        // needed to judge the bypassed frames.
        Stereo<float> a = input, b = input;
        Stereo<float> outA(frames), outB(frames);
        ASSERT_EQ(bypassed->process(a.channels(), inPlace ? a.channels() : outA.channels(), frames),
                  kOk);
        ASSERT_EQ(plain->process(b.channels(), inPlace ? b.channels() : outB.channels(), frames),
                  kOk);
        const Stereo<float>& heard = inPlace ? a : outA;
        const Stereo<float>& reference = inPlace ? b : outB;
        for (std::int32_t f = 0; f < frames; ++f) {
            if (f >= 500 && f < 1500) {
                // The bypassed sound keeps the effect's latency of one frame, so switching does
                // not shift the signal: frame 500 is input frame 499, from before the switch.
                ASSERT_EQ(heard.left[f], input.left[f - 1]) << f;
                ASSERT_EQ(heard.right[f], input.right[f - 1]) << f;
            } else {
                ASSERT_EQ(heard.left[f], reference.left[f]) << f;
                ASSERT_EQ(heard.right[f], reference.right[f]) << f;
            }
        }
        // Across blocks: bypass switched on at a block's start takes the last frame of
        // the block before.
        Stereo<float> next = testSignal<float>(64, 99);
        Stereo<float> out(64);
        bypassed->queueChange(kBypass, 0, 1.0);
        const float lastLeft = (inPlace ? input.left : input.left)[frames - 1];
        ASSERT_EQ(bypassed->process(next.channels(), out.channels(), 64), kOk);
        EXPECT_EQ(out.left[0], lastLeft);
        EXPECT_EQ(out.left[63], next.left[62]);
    }
}

// The conformance suite's sequence: bypass on, a preset saved as hosts save one, bypass
// off, the preset loaded back; the controller must show the bypass on, and the audio be
// bypassed. Hosts switch it through a parameter queue and tell the controller, or only
// queue it (automation): either way the saved state holds it.
TEST(Bypass, PersistsThroughAPreset)
{
    for (std::int32_t size : {kSample32, kSample64})
        for (bool throughController : {true, false}) {
            SCOPED_TRACE(size == kSample32 ? "32-bit" : "64-bit");
            SCOPED_TRACE(throughController ? "queue and controller" : "queue only");
            auto plugin = makePlugin();
            ASSERT_TRUE(plugin);
            ASSERT_EQ(plugin->start(48000, 64, size), kOk);
            // The block is needed because a queued point only reaches the audio through process. A
            // failed ASSERT in here leaves the lambda and not the test, which then goes on to its
            // own checks.
            auto setBypass = [&](double value) {
                plugin->queueChange(kBypass, 0, value);
                Stereo<double> d(64);
                Stereo<float> f(64);
                ASSERT_EQ(size == kSample32 ? plugin->process(f.channels(), f.channels(), 64)
                                            : plugin->process(d.channels(), d.channels(), 64),
                          kOk);
                if (throughController)
                    ASSERT_EQ(call(plugin->controller, &EditControllerMethods::setParamNormalized,
                                   kBypass, value),
                              kOk);
            };
            setBypass(1.0);
            const Vst3Plugin::Preset preset = plugin->savePreset();
            EXPECT_EQ(preset.component, savedStateOf(kDefaults, true));
            // Turned off between saving and loading, so that only the preset can bring the bypass
            // back.
            setBypass(0.0);
            // In the queue-only round the controller was never told of the bypass and has read 0
            // throughout. When it shows the bypass after the load, that can only have come from
            // the saved state.
            ASSERT_EQ(controllerValue(*plugin, kBypass), 0.0);
            ASSERT_EQ(plugin->loadPreset(preset), kOk);
            EXPECT_GE(controllerValue(*plugin, kBypass), 1.0);
            EXPECT_EQ(plugin->state(), preset.component);
            Stereo<double> signal = testSignal<double>(64), heard(64);
            Stereo<float> signal32 = testSignal<float>(64), heard32(64);
            if (size == kSample64) {
                ASSERT_EQ(plugin->process(signal.channels(), heard.channels(), 64), kOk);
                EXPECT_EQ(heard.left[10], signal.left[9]);
                EXPECT_EQ(heard.right[63], signal.right[62]);
            } else {
                ASSERT_EQ(plugin->process(signal32.channels(), heard32.channels(), 64), kOk);
                EXPECT_EQ(heard32.left[10], signal32.left[9]);
                EXPECT_EQ(heard32.right[63], signal32.right[62]);
            }
        }
}

// A preset from one instance into a fresh one, in the order hosts load it: the same values,
// the same bypass, the same state back.
TEST(Bypass, APresetIntoAFreshInstance)
{
    const std::array<float, 5> values = {0.65f, 0.45f, 0.4f, 0.7f, 0.9f};
    for (bool bypassed : {true, false}) {
        SCOPED_TRACE(bypassed ? "bypassed" : "not bypassed");
        auto source = makePlugin();
        ASSERT_TRUE(source);
        ASSERT_EQ(source->start(44100, 64, kSample32), kOk);
        for (ParamId id = 0; id < 5; ++id)
            source->queueChange(id, 0, values[id]);
        source->queueChange(kBypass, 0, bypassed ? 1.0 : 0.0);
        Stereo<float> block(64);
        ASSERT_EQ(source->process(block.channels(), block.channels(), 64), kOk);
        const Vst3Plugin::Preset preset = source->savePreset();

        // Another seed than the source's, as the comparison is of values, bypass and saved bytes,
        // none of which may depend on the noise.
        auto fresh = makePlugin(3);
        ASSERT_TRUE(fresh);
        if (!bypassed)  // a fresh instance bypassed before the load comes out of it
            ASSERT_EQ(fresh->setState(savedStateOf(kDefaults, true)), kOk);
        ASSERT_EQ(fresh->loadPreset(preset), kOk);
        EXPECT_EQ(fresh->state(), savedStateOf(values, bypassed));
        for (ParamId id = 0; id < 5; ++id)
            EXPECT_EQ(controllerValue(*fresh, id), values[id]);
        EXPECT_EQ(controllerValue(*fresh, kBypass), bypassed ? 1.0 : 0.0);
        ASSERT_EQ(fresh->start(44100, 64, kSample64), kOk);
        Stereo<double> signal = testSignal<double>(64), heard(64);
        ASSERT_EQ(fresh->process(signal.channels(), heard.channels(), 64), kOk);
        // Both sides are true or both false. Bypassed, frame 0 is exactly 0, as no input came
        // before it, and frame 20 is input frame 19. Processed, at least one of the two must not
        // hold.
        EXPECT_EQ(heard.left[0] == 0.0 && heard.left[20] == signal.left[19], bypassed);
    }
}

// Bypassed or not, a host processing in place may hand one buffer as both inputs and the
// left output, or the outputs swapped onto the inputs: every input frame is read before
// any output frame is written, so each channel still hears its own input.
template <typename Sample>
void expectSharedBuffersAsSeparate(bool bypassed)
{
    const std::int32_t frames = 700;  // more than one piece of the bypass's scratch space
    const Stereo<Sample> input = testSignal<Sample>(frames);
    enum Sharing { kBothInputsAndLeftOutput, kOutputsSwappedOntoInputs, kInPlace };
    for (Sharing sharing : {kBothInputsAndLeftOutput, kOutputsSwappedOntoInputs, kInPlace}) {
        SCOPED_TRACE(sharing);
        // Both instances have the same seed, setup and points, so the sharing of buffers is the
        // only difference between them.
        auto shared = makePlugin(4);
        auto separate = makePlugin(4);
        ASSERT_TRUE(shared && separate);
        for (auto* p : {shared.get(), separate.get()}) {
            ASSERT_EQ(p->start(48000, frames, sizeof(Sample) == 4 ? kSample32 : kSample64), kOk);
            p->queueChange(kBypass, 0, bypassed ? 1.0 : 0.0);
            p->queueChange(3, 0, 0.8);
        }
        Stereo<Sample> buffers = input;
        Stereo<Sample> extra(frames);
        Sample* in[2] = {buffers.left.data(), buffers.right.data()};
        Sample* out[2] = {buffers.left.data(), buffers.right.data()};
        // What each channel of the shared call should hear, in buffers of its own. With one buffer
        // as both inputs, the right channel hears the left signal, so its input is replaced by
        // that one.
        Stereo<Sample> ownInput = input;
        if (sharing == kBothInputsAndLeftOutput) {
            in[1] = in[0];
            // The right output needs memory of its own here: only the left one shares the input
            // buffer, and the two outputs must not overlap.
            out[1] = extra.left.data();
            ownInput.right = input.left;
        } else if (sharing == kOutputsSwappedOntoInputs) {
            std::swap(out[0], out[1]);
        }
        Stereo<Sample> expected(frames);
        ASSERT_EQ(separate->process(ownInput.channels(), expected.channels(), frames), kOk);
        ASSERT_EQ(shared->process(in, out, frames), kOk);
        // Compared through out and not through buffers, because the swapped case has the left
        // output in the right buffer. memcmp looks at bits, so even a zero of the other sign would
        // count as a difference.
        EXPECT_EQ(std::memcmp(out[0], expected.left.data(), frames * sizeof(Sample)), 0);
        EXPECT_EQ(std::memcmp(out[1], expected.right.data(), frames * sizeof(Sample)), 0);
    }
}

TEST(Bypass, SharedBuffersAsSeparateOnes)
{
    for (bool bypassed : {true, false}) {
        SCOPED_TRACE(bypassed ? "bypassed" : "processed");
        expectSharedBuffersAsSeparate<float>(bypassed);
        expectSharedBuffersAsSeparate<double>(bypassed);
    }
}

// A channel whose block came out all zero is flagged silent, any other not (the host's
// call starts them all set). The block is processed whatever the input's flags say: silent
// input is replaced by tiny noise before the stages, and the 32-bit path dithers.
TEST(Processing, SilenceFlagsSayWhichOutputsCameOutZero)
{
    auto plugin = makePlugin(6);
    auto twin = makePlugin(6);
    ASSERT_TRUE(plugin && twin);
    for (auto* p : {plugin.get(), twin.get()})
        ASSERT_EQ(p->start(48000, 256, kSample64), kOk);
    // The block is taken by value and copied again, so the caller's signal survives and both
    // instances get equal input. The twin is never given input flags, and it has to be fed every
    // block its partner gets or their states would drift apart. In the flags bit 0 is the left
    // channel and bit 1 the right, so 3 means both are silent.
    auto run = [&](Stereo<double> block, std::uint64_t inputFlags) {
        Stereo<double> copy = block;
        plugin->inputSilenceFlags = inputFlags;
        EXPECT_EQ(plugin->process(block.channels(), block.channels(), 256), kOk);
        EXPECT_EQ(twin->process(copy.channels(), copy.channels(), 256), kOk);
        EXPECT_TRUE(block == copy) << "processed as without the input's flags";
        return plugin->outputSilenceFlags;
    };
    const Stereo<double> zero(256);
    Stereo<double> leftZero = testSignal<double>(256);
    std::fill(leftZero.left.begin(), leftZero.left.end(), 0.0);
    EXPECT_EQ(run(zero, 3), 0u) << "silence in: the guard's noise out";
    EXPECT_EQ(run(testSignal<double>(256), 0), 0u);
    // Both instances get the change, since they have to stay equal. One non-zero frame is enough
    // to keep a channel from being flagged, so the first block at level 0, which still begins with
    // the frame held from before, is not silent and only the second one is.
    for (auto* p : {plugin.get(), twin.get()})
        p->queueChange(4, 0, 0.0);
    EXPECT_EQ(run(testSignal<double>(256), 0), 0u) << "the clipper's frame from before";
    EXPECT_EQ(run(testSignal<double>(256), 0), 3u) << "the output level at 0";
    for (auto* p : {plugin.get(), twin.get()}) {
        p->queueChange(4, 0, 1.0);
        p->queueChange(kBypass, 0, 1.0);
    }
    run(zero, 0);  // the last frame of the signal before
    EXPECT_EQ(run(zero, 3), 3u) << "bypassed: silence one frame late";
    EXPECT_EQ(run(leftZero, 1), 1u) << "only the left silent";

    // The 32-bit path dithers even a block it scales to zero: never flagged silent.
    ASSERT_EQ(plugin->restart(48000, 256, kSample32), kOk);
    plugin->queueChange(kBypass, 0, 0.0);
    plugin->queueChange(4, 0, 0.0);
    Stereo<float> quiet(256);
    ASSERT_EQ(plugin->process(quiet.channels(), quiet.channels(), 256), kOk);
    EXPECT_FALSE(std::all_of(quiet.left.begin(), quiet.left.end(), [](float s) { return s == 0; }));
    EXPECT_EQ(plugin->outputSilenceFlags, 0u);
}

TEST(Processing, TheSixtyFourBitPathIsProcessDoubleReplacing)
{
    // Points are given for the first block alone, so the other two show that the values and the
    // filter state hold across calls, down to a last block of 17 frames.
    Stereo<double> vst3(0), vst2(0);
    runBoth<double>({4096, 4096, 17}, {{{0, 0, 0.8}, {1, 0, 0.3}, {2, 0, 0.6}, {3, 0, 0.95}}}, true,
                    vst3, vst2, 192000);
    EXPECT_TRUE(vst3 == vst2);
    // The 64-bit path has no dither: different from the 32-bit path's output for the same input.
    Stereo<float> f3(0), f2(0);
    runBoth<float>({4096}, {{{0, 0, 0.8}}}, true, f3, f2);
    EXPECT_TRUE(f3 == f2);
}

// ---------------------------------------------------------------------------------------
// What a careless or hostile host may hand over.

TEST(BadInput, ProcessDataTheHostGotWrong)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    plugin->start(44100, 64, kSample32);
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::process,
                   static_cast<ProcessData*>(nullptr)),
              kInvalidArgument);

    // Neither the 0.5 of the input nor 0, so an output that was copied, zeroed or left alone can
    // be told apart.
    constexpr float kUntouched = 0.75f;
    // Every case is refused, but what happens to the output differs. If the outputs can be written
    // and only the input is unusable, they are filled with silence, so that the host does not play
    // what was in them before. If the frame count, the sample size or the outputs themselves are
    // wrong, nothing may be written.
    struct Case {
        const char* what;
        std::int32_t sampleSize, frames, numInputs, numOutputs, inChannels, outChannels;
        bool nullInputChannel, nullOutputChannel;
        Result answer;
        bool outputZeroed;
    } cases[] = {
        {"negative frames", kSample32, -5, 1, 1, 2, 2, false, false, kInvalidArgument, false},
        {"the lowest frame count", kSample32, std::numeric_limits<std::int32_t>::min(), 1, 1, 2, 2,
         false, false, kInvalidArgument, false},
        {"unknown sample size", 7, 64, 1, 1, 2, 2, false, false, kInvalidArgument, false},
        {"no input bus", kSample32, 64, 0, 1, 2, 2, false, false, kInvalidArgument, true},
        {"no output bus", kSample32, 64, 1, 0, 2, 2, false, false, kInvalidArgument, false},
        {"mono input", kSample32, 64, 1, 1, 1, 2, false, false, kInvalidArgument, true},
        {"mono output", kSample32, 64, 1, 1, 2, 1, false, false, kInvalidArgument, false},
        {"a null input channel", kSample32, 64, 1, 1, 2, 2, true, false, kInvalidArgument, true},
        {"a null output channel", kSample32, 64, 1, 1, 2, 2, false, true, kInvalidArgument, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> inL(64, 0.5f), inR(64, 0.5f), outL(64, kUntouched), outR(64, kUntouched);
        float* ins[2] = {inL.data(), c.nullInputChannel ? nullptr : inR.data()};
        float* outs[2] = {outL.data(), c.nullOutputChannel ? nullptr : outR.data()};
        HostParameterChanges changes;
        // Sent along with every refused block. 0.25f is 3e800000 in bits and is saved low byte
        // first, so byte 3 of the state becomes 3e if the point arrives, while the default of 0.5
        // would leave 3f there.
        changes.add(0, 0, 0.25);
        // Starts as a correct stereo block, which the lines below then spoil as the case says, so
        // each refusal has a single cause.
        StereoProcess<float> block(ins, outs, c.frames, changes.changes());
        block.in.numChannels = c.inChannels;
        block.out.numChannels = c.outChannels;
        ProcessData& data = block.data;
        data.symbolicSampleSize = c.sampleSize;
        data.numInputs = c.numInputs;
        data.numOutputs = c.numOutputs;
        data.inputs = c.numInputs ? &block.in : nullptr;
        data.outputs = c.numOutputs ? &block.out : nullptr;
        EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::process, &data), c.answer);
        EXPECT_EQ(outL[10], c.outputZeroed ? 0.0f : kUntouched);
        // The parameters still arrive.
        EXPECT_EQ(plugin->state()[3], 0x3e);
        // Back to the defaults, so that the next case cannot pass on the 0.25 this one left.
        plugin->setState(chunkOf(kDefaults));
    }
}

TEST(BadInput, ParameterPointsTheHostGotWrong)
{
    // Unknown identifiers, values outside 0..1 and not numbers, offsets before the block
    // and after it, points out of order, and a queue with no points.
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    plugin->start(44100, 64, kSample32);
    Stereo<float> block = testSignal<float>(64);
    plugin->queueChange(6, 10, 0.5);
    plugin->queueChange(0x80000001u, 10, 0.5);
    plugin->queueChange(0, -20, 2.0);
    plugin->queueChange(1, 30, std::numeric_limits<double>::infinity());
    // The queue holds 0.9 at 50 and then 0.1 at 10. The second point waits behind the first, so
    // both are applied at frame 50 and 0.1 is what remains.
    plugin->queueChange(2, 50, 0.9);
    plugin->queueChange(2, 10, 0.1);  // out of order: taken when reached
    plugin->queueChange(3, 5000, -1.0);
    ASSERT_EQ(plugin->process(block.channels(), block.channels(), 64), kOk);
    // Values outside 0..1 reach the effect as they would through VST 2.4's setParameter.
    EXPECT_EQ(plugin->state(), savedStateOf({2.0f, INFINITY, 0.1f, -1.0f, 1.0f}));
    // From frame 30 on one band runs with an infinite setting, and still no sample may come out
    // infinite or not a number.
    for (float sample : block.left)
        EXPECT_TRUE(std::isfinite(sample));
}

TEST(BadInput, CallsOutOfOrderAndSetupsRefused)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    // Processing before any setup or activation plays at the VST 2.4 default rate.
    Stereo<float> early = testSignal<float>(256);
    Stereo<float> out(256);
    EXPECT_EQ(plugin->process(early.channels(), out.channels(), 256), kOk);
    auto reference = makeVst2(1, 44100, 256);
    ASSERT_TRUE(reference);
    Stereo<float> expected(256);
    reference->process(early.channels(), expected.channels(), 256);
    EXPECT_TRUE(out == expected);

    // Initialise and terminate twice each, through each interface; switch off while off.
    for (int round = 0; round < 2; ++round) {
        // Repeated calls must do no harm, and a terminate through one interface must not spoil the
        // other. The refusals further down are asked of this same object after its second round,
        // so it has to keep answering after terminate too.
        EXPECT_EQ(call(plugin->component, &ComponentMethods::initialize, nullptr), kOk);
        EXPECT_EQ(call(plugin->controller, &EditControllerMethods::initialize, nullptr), kOk);
        EXPECT_EQ(call(plugin->component, &ComponentMethods::setActive, Bool8{0}), kOk);
        EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::setProcessing, Bool8{0}), kOk);
        EXPECT_EQ(call(plugin->component, &ComponentMethods::terminate), kOk);
        EXPECT_EQ(call(plugin->controller, &EditControllerMethods::terminate), kOk);
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each setup has one wrong field: two unknown sample sizes, then rates that are zero,
    // negative, not a number and too large for the float the rate is kept in. The largest float
    // itself is accepted, as the test of the tail at absurd rates shows.
    const ProcessSetup refused[] = {{0, 2, 512, 48000.0}, {0, -1, 512, 48000.0},
                                    {0, 0, 512, 0.0},     {0, 0, 512, -44100.0},
                                    {0, 0, 512, nan},     {0, 0, 512, 1e300}};
    for (ProcessSetup setup : refused)
        EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::setupProcessing, &setup),
                  kInvalidArgument);
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::setupProcessing,
                   static_cast<ProcessSetup*>(nullptr)),
              kInvalidArgument);

    Component* c = plugin->component;
    BusInfo bus{};
    EXPECT_EQ(
        call(c, &ComponentMethods::getBusInfo, std::int32_t{kAudio}, std::int32_t{kInput}, 1, &bus),
        kInvalidArgument);
    EXPECT_EQ(
        call(c, &ComponentMethods::getBusInfo, std::int32_t{kEvent}, std::int32_t{kInput}, 0, &bus),
        kInvalidArgument);
    EXPECT_EQ(call(c, &ComponentMethods::getBusInfo, std::int32_t{kAudio}, 2, 0, &bus),
              kInvalidArgument);
    EXPECT_EQ(call(c, &ComponentMethods::getBusInfo, std::int32_t{kAudio}, std::int32_t{kInput}, 0,
                   static_cast<BusInfo*>(nullptr)),
              kInvalidArgument);
    EXPECT_EQ(call(c, &ComponentMethods::activateBus, std::int32_t{kEvent}, std::int32_t{kInput}, 0,
                   Bool8{1}),
              kInvalidArgument);
    EXPECT_EQ(call(c, &ComponentMethods::activateBus, std::int32_t{kAudio}, std::int32_t{kOutput},
                   3, Bool8{1}),
              kInvalidArgument);
    EXPECT_EQ(call(c, &ComponentMethods::getRoutingInfo, static_cast<RoutingInfo*>(nullptr),
                   static_cast<RoutingInfo*>(nullptr)),
              kNotImplemented);
    // A count has no way to report an error, so unknown media types and directions simply have 0
    // buses.
    EXPECT_EQ(call(c, &ComponentMethods::getBusCount, 5, 5), 0);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::getBusArrangement,
                   std::int32_t{kInput}, 1, &arrangement),
              kInvalidArgument);
    EXPECT_EQ(call(plugin->processor, &AudioProcessorMethods::getBusArrangement,
                   std::int32_t{kInput}, 0, static_cast<SpeakerArrangement*>(nullptr)),
              kInvalidArgument);
    ParameterInfo info{};
    EXPECT_EQ(call(plugin->controller, &EditControllerMethods::getParameterInfo, -1, &info),
              kInvalidArgument);
    EXPECT_EQ(call(plugin->controller, &EditControllerMethods::getParameterInfo, 0,
                   static_cast<ParameterInfo*>(nullptr)),
              kInvalidArgument);
}

#ifndef _WIN32  // the Windows test programs' C++ library has no threads
// ---------------------------------------------------------------------------------------
// Threads: the host's main thread talks to the controller and the state while the audio
// thread processes, as Ardour does when it restores a session while running.

TEST(Threads, ControllerAndStateWhileProcessing)
{
    // The checks here are few on purpose of the thread's lifetime: once it runs, no ASSERT may
    // return from the test before the join, because destroying a std::thread that is still
    // joinable ends the program.
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin);
    plugin->start(48000, 256, kSample32);
    std::atomic<bool> done{false};
    std::atomic<long> nonFinite{0};
    std::thread audio([&] {
        Stereo<float> block = testSignal<float>(256);
        HostParameterChanges changes;
        for (int round = 0; round < 400; ++round) {
            changes.clear();
            // Goes through all six parameters, the bypass included, every offset in the block up
            // to 255, and values from 0 to 1 in steps of a sixth.
            changes.add(static_cast<ParamId>(round % 6), round % 256, (round % 7) / 6.0);
            StereoProcess<float> call256(block.channels(), block.channels(), 256,
                                         changes.changes());
            call(plugin->processor, &AudioProcessorMethods::process, &call256.data);
            // The block is processed in place round after round, so each output is the next input.
            // A value that is not finite would be fed back in, and it is counted here, since the
            // check itself belongs to the main thread.
            for (float sample : block.left)
                nonFinite += !std::isfinite(sample);
        }
        done = true;
    });
    int rounds = 0;
    // Goes on for as long as the audio thread runs, but for 50 rounds at least, so the calls are
    // made in some number even if the audio finishes first.
    while (!done || rounds < 50) {
        // Steps through 0 to 1 in eighths, and neighbouring values get v and 1 - v, so every load
        // really changes settings under the running audio.
        const float v = static_cast<float>(rounds % 9) / 8.0f;
        plugin->setState(chunkOf({v, 1 - v, v, 1 - v, 0.5f}));
        plugin->state();
        for (ParamId id = 0; id < 6; ++id) {
            call(plugin->controller, &EditControllerMethods::setParamNormalized, id, double(v));
            controllerValue(*plugin, id);
            textOf(*plugin, id, v);
        }
        // The rate changes on every round while the instance is active and processing, so the
        // audio thread can meet a new rate between any two of its blocks.
        ProcessSetup setup{0, kSample32, 256, rounds % 2 ? 48000.0 : 44100.0};
        call(plugin->processor, &AudioProcessorMethods::setupProcessing, &setup);
        ++rounds;
    }
    // The join comes before the count is read, so that all rounds are in it, and before the plugin
    // is destroyed, which the thread still uses.
    audio.join();
    EXPECT_EQ(nonFinite.load(), 0);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has taken its own options out of argv by now, so what is left is the
    // program's name and the two paths.
    if (argc < 3) {
        std::fprintf(stderr, "Give the VST3 module and the VST 2.4 library: %s MODULE LIBRARY\n",
                     argv[0]);
        // Failed tests make RUN_ALL_TESTS return 1, so 2 tells a run that could not start from one
        // that found something wrong.
        return 2;
    }
    std::string error;
    module = Vst3Module::open(argv[1], error);
    // The second library is opened only if the first one was, so the error still holds the message
    // of the one that failed.
    if (module)
        vst2 = PluginLibrary::open(argv[2], error);
    if (!module || !vst2) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    // Both are closed here, in the reverse order of opening, and not left to the destruction of
    // statics after main, when other parts of the program may already be gone.
    vst2.reset();
    module.reset();
    return result;
}
