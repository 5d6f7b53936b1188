#include "Metadata.h"

#include <cstddef>
#include <memory>

namespace {

// Room for coding histories and tag texts far longer than any seen in practice.
constexpr int kTextRoom = 16384;
using BroadcastInfo = SF_BROADCAST_INFO_VAR(kTextRoom);
using CartInfo = SF_CART_INFO_VAR(kTextRoom);

}  // namespace

void copyMetadata(SNDFILE* from, SNDFILE* to)
{
    // A container that does not hold a kind refuses to set it; that is all "where it holds
    // them" means, so each refusal is let be.
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(from, kind))
            sf_set_string(to, kind, text);

    // The setters take the structure as long as its text, not the room read into.
    auto broadcast = std::make_unique<BroadcastInfo>();
    if (sf_command(from, SFC_GET_BROADCAST_INFO, broadcast.get(), sizeof *broadcast) == SF_TRUE &&
        broadcast->coding_history_size <= kTextRoom)
        sf_command(to, SFC_SET_BROADCAST_INFO, broadcast.get(),
                   static_cast<int>(offsetof(BroadcastInfo, coding_history) + broadcast->coding_history_size));

    auto cart = std::make_unique<CartInfo>();
    if (sf_command(from, SFC_GET_CART_INFO, cart.get(), sizeof *cart) == SF_TRUE && cart->tag_text_size <= kTextRoom)
        sf_command(to, SFC_SET_CART_INFO, cart.get(),
                   static_cast<int>(offsetof(CartInfo, tag_text) + cart->tag_text_size));

    auto cues = std::make_unique<SF_CUES>();
    if (sf_command(from, SFC_GET_CUE, cues.get(), sizeof *cues) == SF_TRUE && cues->cue_count > 0)
        sf_command(to, SFC_SET_CUE, cues.get(), sizeof *cues);

    SF_INSTRUMENT instrument{};
    if (sf_command(from, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
        sf_command(to, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
}
