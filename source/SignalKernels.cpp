/*
 * Looks kernels up in the kSignalKernels table, by id or by what this processor can run.
 */
#include "SignalKernels.h"

bool everyProcessorRuns() { return true; }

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
    // Row 0 is the fallback; each later row that runs replaces it, so table order decides.
    const SignalKernelInfo* best = &kSignalKernels[0];
    for (const SignalKernelInfo& kernel : kSignalKernels)
        if (kernel.runsHere())
            best = &kernel;
    return *best;
}
