// An Ogg stream's serial number chosen from its own content. libsndfile draws the number
// from the clock, so two renders of the same input would differ in it (and in every page's
// checksum). This writer sits between libsndfile and the output's descriptor: it holds the
// stream's first pages (its headers and the start of its audio), takes a hash of them as
// the serial number, and writes every page with that number and its checksum made anew.
// The same input then gives the same bytes, and other audio another number, so renders
// joined one after another still make a chained stream whose parts are told apart.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <vector>

class OggSerial {
public:
    explicit OggSerial(int fd) : fd(fd) {}

    // libsndfile's calls on the output, with this object as their user data.
    static SF_VIRTUAL_IO* io();

    // Writes out what is still held, at the end of the stream; false with errno set.
    bool finish();

private:
    sf_count_t accept(const void* data, sf_count_t count);
    // Takes whole pages off the front of pending; false when a write fails.
    bool takePages();
    // Chooses the number from the held pages and writes them.
    bool release();
    // Writes one page with the chosen number and its checksum made anew.
    bool stamp(std::vector<unsigned char>& page);
    bool writeAll(const unsigned char* data, size_t size);

    int fd;
    sf_count_t accepted = 0;
    std::vector<unsigned char> pending;
    std::vector<std::vector<unsigned char>> held;  // the first pages, before the number is known
    size_t heldBytes = 0;
    bool heldAudio = false;
    bool chosen = false;
    bool passThrough = false;  // bytes that are not Ogg pages go out as they came
    uint32_t serial = 0;
};
