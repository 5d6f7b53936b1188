// The module's factory: one class, Zalvo, that is component, processor and controller.
// The factory is a static object; its reference count is only what hosts like to see.
#include <atomic>

#include "FloatEnvironment.h"
#include "HostEntry.h"
#include "Text.h"
#include "ZalvoVst3.h"

using namespace vst3;

namespace {

constexpr char kVendor[] = "kordavelle";
constexpr char kClassName[] = "Zalvo";
// Hosts compare this text to recognise a class as an audio effect component, so it has to stay
// exactly as the interface spells it.
constexpr char kCategory[] = "Audio Module Class";
constexpr char kSubCategories[] = "Fx|EQ";
constexpr char kVersion[] = "1.0.0";  // the VST 2.4 vendor version 1000
constexpr char kSdkVersion[] = "VST 3.7.14";

// The record zeroed first, so every text field's unused room reads zero.
template <typename Info>
void fillClassBasics(Info& info)
{
    info = Info{};
    // The identifier is binary and may hold zero bytes, so it is copied by count and not as text.
    for (std::size_t i = 0; i < sizeof info.cid; ++i)
        info.cid[i] = kZalvoVst3ClassId.bytes[i];
    info.cardinality = kManyInstances;
    copyText(info.category, kCategory);
}

// Starts at one for the library's own reference, the one that release never gives up.
std::atomic<std::uint32_t> factoryReferences{1};

// All four identifiers are answered with the same pointer, because each newer factory interface
// only appends methods to the older one's table. The output is written on refusal too, as null,
// and a reference is counted only on success.
HOST_ENTRY Result ZALVO_VST3_CALL queryInterface(void* self, const char* iid, void** object)
{
    if (!object)
        return kInvalidArgument;
    const bool ours = sameUid(iid, kUnknownId) || sameUid(iid, kFactoryId) ||
        sameUid(iid, kFactory2Id) || sameUid(iid, kFactory3Id);
    *object = ours ? self : nullptr;
    if (!ours)
        return kNoInterface;
    // Relaxed order is enough: the factory is static, so no memory is freed on the strength of
    // this count.
    factoryReferences.fetch_add(1, std::memory_order_relaxed);
    return kOk;
}

HOST_ENTRY std::uint32_t ZALVO_VST3_CALL addRef(void*)
{
    // fetch_add gives the count before the addition, hence the one added to the answer.
    return factoryReferences.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Never below one and never freed: the library itself owns the factory.
HOST_ENTRY std::uint32_t ZALVO_VST3_CALL release(void*)
{
    std::uint32_t count = factoryReferences.load(std::memory_order_relaxed);
    // A failed exchange reloads count, and the loop tests it again, so two threads releasing at
    // once cannot pass below one. From 3 the exchange stores 2 while count stays 3, and the answer
    // is 2. From 1 the loop does not run and the answer is 1.
    while (count > 1 && !factoryReferences.compare_exchange_weak(count, count - 1))
        ;
    return count > 1 ? count - 1 : 1;
}

HOST_ENTRY Result ZALVO_VST3_CALL getFactoryInfo(void*, FactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = FactoryInfo{};
    copyText(info->vendor, kVendor);
    copyText(info->url, "");
    copyText(info->email, "");
    info->flags = kFactoryUnicode;
    return kOk;
}

HOST_ENTRY std::int32_t ZALVO_VST3_CALL countClasses(void*) { return 1; }

HOST_ENTRY Result ZALVO_VST3_CALL getClassInfo(void*, std::int32_t index, ClassInfo* info)
{
    // Must agree with countClasses: with one class, zero is the only index, and negative ones are
    // refused by the same test.
    if (!info || index != 0)
        return kInvalidArgument;
    fillClassBasics(*info);
    copyText(info->name, kClassName);
    return kOk;
}

HOST_ENTRY Result ZALVO_VST3_CALL getClassInfo2(void*, std::int32_t index, ClassInfo2* info)
{
    if (!info || index != 0)
        return kInvalidArgument;
    fillClassBasics(*info);
    copyText(info->name, kClassName);
    info->classFlags = 0;  // not distributable: the halves are one object
    copyText(info->subCategories, kSubCategories);
    copyText(info->vendor, kVendor);
    copyText(info->version, kVersion);
    copyText(info->sdkVersion, kSdkVersion);
    return kOk;
}

// The same record as getClassInfo2 with wide text fields. Hosts may read either one, so a field
// changed in one has to change in the other.
HOST_ENTRY Result ZALVO_VST3_CALL getClassInfoUtf16(void*, std::int32_t index, ClassInfoUtf16* info)
{
    if (!info || index != 0)
        return kInvalidArgument;
    fillClassBasics(*info);
    copyText(info->name, kClassName);
    info->classFlags = 0;
    copyText(info->subCategories, kSubCategories);
    copyText(info->vendor, kVendor);
    copyText(info->version, kVersion);
    copyText(info->sdkVersion, kSdkVersion);
    return kOk;
}

HOST_ENTRY Result ZALVO_VST3_CALL createInstance(void*, const char* cid, const char* iid,
                                                 void** object)
{
    const FloatEnvironmentGuard environment;  // the effect's construction computes
    if (!object)
        return kInvalidArgument;
    *object = nullptr;
    // The output is already null here, so a host that ignores the result of a refused class still
    // finds no object. Whether iid is supported is left to create.
    if (!sameUid(cid, kZalvoVst3ClassId))
        return kNoInterface;
    return ZalvoVst3::create(iid, object);
}

// The context is not kept, so no reference to it is taken and none has to be given back.
HOST_ENTRY Result ZALVO_VST3_CALL setHostContext(void*, Unknown*) { return kOk; }

// Matched by position, in the order the interface versions grew: createInstance closes the first
// version's methods and so comes before getClassInfo2, unlike the definitions above.
constexpr FactoryMethods kFactoryMethods = {
    {queryInterface, addRef, release},
    getFactoryInfo,
    countClasses,
    getClassInfo,
    createInstance,
    getClassInfo2,
    getClassInfoUtf16,
    setHostContext,
};

Factory factory{&kFactoryMethods};

}  // namespace

// Hands out the address without counting a reference; a caller that passes it on as an owned
// pointer has to call addRef itself.
Factory* moduleFactory() { return &factory; }
