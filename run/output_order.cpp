/*
 * Holds one registered barrier that each console write here runs first, so waiting work reports
 * before any later output.
 */
#include "run/output_order.h"

#include <cstdarg>
#include <cstdio>

namespace {

void (*registeredBarrier)() = nullptr;
bool insideBarrier = false;

}  // namespace

void setOutputBarrier(void (*barrier)()) {
    registeredBarrier = barrier;
}

void outputBarrier() {
    if (registeredBarrier == nullptr || insideBarrier) return;
    // While the flag is set, output that the barrier itself writes returns at once instead of
    // running the barrier again.
    insideBarrier = true;
    registeredBarrier();
    insideBarrier = false;
}

void consolePrintf(const char* format, ...) {
    outputBarrier();
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}
