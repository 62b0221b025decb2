// Cost of one plot computation, as paid on every repaint and every trace tick: a full
// 450-sample window early in a trace, and the same window at the end of a 3600-sample
// history, where only the scale pass grows with the recorded samples.
#include <benchmark/benchmark.h>

#include <memory>

#include "measurement/TracePlotGeometry.h"

namespace {

std::unique_ptr<TraceHistory> RecordedTrace(const char* period, int samples)
{
    auto trace = std::make_unique<TraceHistory>();
    trace->StartTrace(period);
    for (int tick = 0; tick < samples && trace->m_bTraceRunning; ++tick) {
        trace->RecordTraceSample(10.0 + (tick % 37) * 0.1);
        trace->CheckTraceEnd();
    }
    return trace;
}

void PlotOfFullWindow(benchmark::State& state)
{
    auto trace = RecordedTrace("3600", 450);
    for (auto _ : state) {
        TracePlotGeometry plot = ComputeTracePlot(*trace);
        benchmark::DoNotOptimize(plot);
    }
}

void PlotOfFullHistory(benchmark::State& state)
{
    auto trace = RecordedTrace("3600", 3601);
    for (auto _ : state) {
        TracePlotGeometry plot = ComputeTracePlot(*trace);
        benchmark::DoNotOptimize(plot);
    }
}

void ScaleOfFullHistory(benchmark::State& state)
{
    auto trace = RecordedTrace("3600", 3601);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trace->ComputeTraceScale(false));
    }
}

}  // namespace

BENCHMARK(PlotOfFullWindow)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PlotOfFullHistory)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ScaleOfFullHistory)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
