#include "SignalKernels.h"

bool everyProcessorRuns() { return true; }

#ifdef __SSE2__
bool processorHasAvx2AndFma()
{
    __builtin_cpu_init();  // we may run before the run time's own constructors
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

const SignalKernelInfo* findSignalKernel(SignalKernel id)
{
    for (const SignalKernelInfo& kernel : kSignalKernels)
        if (kernel.id == id)
            return &kernel;
    return nullptr;
}

bool signalKernelRuns(SignalKernel id)
{
    const SignalKernelInfo* kernel = findSignalKernel(id);
    return kernel && kernel->runsHere();
}

const SignalKernelInfo& bestSignalKernel()
{
    const SignalKernelInfo* best = &kSignalKernels[0];
    for (const SignalKernelInfo& kernel : kSignalKernels)
        if (kernel.runsHere())
            best = &kernel;
    return *best;
}
