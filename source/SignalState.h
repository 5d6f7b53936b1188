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

// Whether every floating-point number of a state record is finite. Runs after every
// block of the reference kernel, so it takes no branch per number: two numbers at a time, each lane of `finite`
// cleared where |v| <= the largest double fails, which is for infinities and NaN.
template <typename Record>
bool everyNumberFinite(const Record& record)
{
    using Pair = double __attribute__((vector_size(16)));
    using Lanes = long long __attribute__((vector_size(16)));
    Lanes finite = {-1, -1};
    const auto take = [&finite](Pair v) {
        const Pair magnitude = (Pair)((Lanes)v & 0x7fffffffffffffffll);
        finite &= magnitude <= __DBL_MAX__;
    };
    const auto visit = [&](const auto& self, const auto& field) -> void {
        using Field = std::remove_cv_t<std::remove_reference_t<decltype(field)>>;
        if constexpr (std::is_array_v<Field> &&
                      std::is_same_v<std::remove_extent_t<Field>, double>) {
            constexpr int n = static_cast<int>(std::extent_v<Field>);
            for (int i = 0; i + 1 < n; i += 2)
                take(Pair{field[i], field[i + 1]});
            if constexpr (n % 2 != 0)
                take(Pair{field[n - 1], 0.0});
        } else if constexpr (std::is_array_v<Field>) {
            for (const auto& element : field)
                self(self, element);
        } else if constexpr (std::is_class_v<Field>) {
            Field::forEachField(field, [&](const char*, const auto& member) { self(self, member); });
        } else if constexpr (std::is_floating_point_v<Field>) {
            take(Pair{static_cast<double>(field), 0.0});
        }
    };
    visit(visit, record);
    return (finite[0] & finite[1]) == -1;
}
