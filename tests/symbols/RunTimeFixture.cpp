// A library the check must refuse, linked as the plug-in once was: it throws and catches,
// builds a library string, and calls a function that only glibc 2.36 has.
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" __attribute__((visibility("default"))) int fixtureEntry(int count)
{
    try {
        if (count > 3)
            throw std::runtime_error(std::string(static_cast<std::size_t>(count), 'x'));
    } catch (const std::exception& error) {
        return static_cast<int>(error.what()[0]);
    }
    return static_cast<int>(arc4random() % 2u);
}
