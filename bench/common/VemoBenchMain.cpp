// The main of every benchmark program that has none of its own: the heap setting that the
// engine's own programs make (the engine leaves the process's allocator to its program), then
// Google Benchmark's run. The figures so measure the engine as its programs run it.
#include <benchmark/benchmark.h>

#include "Core/VemoMoveableMem.h"

int main(int argc, char** argv) {
    VemoMoveableMem::tune_heap_for_reuse();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
