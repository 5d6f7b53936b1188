// The signal path's lasting state: everything one block leaves for the next, and nothing
// else. The instance holds one SignalState; construction, the kernels, the finiteness check,
// the reset and the tests all walk it through forEachField, so a field is listed once here.
#pragma once

#include <cstdint>
#include <type_traits>

#include "BandFilter.h"
#include "SoftClipper.h"

struct SignalState {
    BandFilter hMidSplit;
    BandFilter lMidSplit;
    BandFilter bassSplit;

    double clipHeldL;
    double clipSlotsL[kClipSlotCount];
    bool overPosL;
    bool overNegL;
    double clipHeldR;
    double clipSlotsR[kClipSlotCount];
    bool overPosR;
    bool overNegR;

    std::uint32_t noiseL;
    std::uint32_t noiseR;

    // visit(name, field) for every field, in declared order. The binding does not compile
    // once a field is added above and not here.
    template <typename Self, typename Visit>
    static void forEachField(Self& state, Visit&& visit)
    {
        auto& [hMidSplit, lMidSplit, bassSplit, clipHeldL, clipSlotsL, overPosL, overNegL,
               clipHeldR, clipSlotsR, overPosR, overNegR, noiseL, noiseR] = state;
        visit("hMidSplit", hMidSplit);
        visit("lMidSplit", lMidSplit);
        visit("bassSplit", bassSplit);
        visit("clipHeldL", clipHeldL);
        visit("clipSlotsL", clipSlotsL);
        visit("overPosL", overPosL);
        visit("overNegL", overNegL);
        visit("clipHeldR", clipHeldR);
        visit("clipSlotsR", clipSlotsR);
        visit("overPosR", overPosR);
        visit("overNegR", overNegR);
        visit("noiseL", noiseL);
        visit("noiseR", noiseR);
    }
};

// visit(name, value) for every number in a state record, in declared order: the fields of
// nested records and the elements of arrays one by one, each with the name of the field
// that holds it.
template <typename Field, typename Visit>
void forEachNumber(const char* name, Field& field, Visit&& visit)
{
    using Plain = std::remove_const_t<Field>;
    if constexpr (std::is_array_v<Plain>) {
        for (auto& element : field)
            forEachNumber(name, element, visit);
    } else if constexpr (std::is_class_v<Plain>) {
        Plain::forEachField(field, [&visit](const char* member, auto& value) {
            forEachNumber(member, value, visit);
        });
    } else {
        visit(name, field);
    }
}

template <typename Record, typename Visit>
void forEachNumber(Record& record, Visit&& visit)
{
    forEachNumber("", record, visit);
}
