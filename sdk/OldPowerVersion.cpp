// The C library's power function by its oldest symbol version. glibc 2.29 gave pow a new
// version (the same function without the old error-handling modes); a library that links
// against it will not load on older systems. The library is linked with --wrap=pow, so
// every call to pow in it comes here and goes to the version every glibc has.
#if defined(__x86_64__)
__asm__(".symver zalvoOldPow, pow@GLIBC_2.2.5");
#elif defined(__i386__)
__asm__(".symver zalvoOldPow, pow@GLIBC_2.0");
#endif

extern "C" double zalvoOldPow(double base, double exponent);

extern "C" double __wrap_pow(double base, double exponent)
{
    return zalvoOldPow(base, exponent);
}
