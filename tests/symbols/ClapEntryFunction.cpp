// A module whose clap_entry is a function, not the struct hosts read: the library check
// must refuse it.
#if defined(_WIN32)
#define VISIBLE __declspec(dllexport)
#else
#define VISIBLE __attribute__((visibility("default")))
#endif

extern "C" VISIBLE int clap_entry() { return 1; }
