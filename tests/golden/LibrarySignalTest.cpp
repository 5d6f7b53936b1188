// The signal path through the built library, driven as a host drives it: dlopen, the
// exported entry and the AEffect record only. Runs on both widths. The cases are the ones
// the class-level tests run too (SignalCases.h).
// Usage: zalvo_library_signal_tests <plug-in library> [GoogleTest options]
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "GlibcRand.h"
#include "PluginHost.h"
#include "SignalCases.h"

namespace {

std::unique_ptr<PluginLibrary> library;

// The shared signal cases' subject: an instance of the built library, driven through its
// record as a host drives it.
class LibrarySubject {
public:
    static bool runsHere() { return true; }

    static std::unique_ptr<LibrarySubject> start(float rate,
                                                 std::initializer_list<float> controls)
    {
        // The instance draws its noise seeds from the C library's rand, which it shares with
        // this program (on Windows, glibc's sequence in place of msvcrt's): after srand(1)
        // they are kSeedL and kSeedR.
        seedPluginRand(1);
        std::string error;
        auto subject = std::make_unique<LibrarySubject>();
        subject->instance = PluginInstance::create(library->entry("VSTPluginMain"), error);
        if (!subject->instance) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        subject->instance->start(rate, 4097);
        VstInt32 index = 0;
        for (float value : controls)
            subject->instance->setParameter(index++, value);
        return subject;
    }

    template <typename Sample>
    void process(Sample** inputs, Sample** outputs, VstInt32 frames)
    {
        instance->process(inputs, outputs, frames);
    }
    std::vector<std::uint64_t> state() const { return {}; }  // not visible to a host

private:
    std::unique_ptr<PluginInstance> instance;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Library, SignalCases, LibrarySubject);

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::cerr << "Usage: zalvo_library_signal_tests <plug-in library>; give the path of "
                     "Zalvo64.so or Zalvo32.so.\n";
        return 2;
    }
    std::string error;
    library = PluginLibrary::open(argv[1], error);
    if (!library || !useGlibcRand(library->entry("VSTPluginMain"), error)) {
        std::cerr << error << '\n';
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    library.reset();
    return result;
}
