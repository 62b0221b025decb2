// Time of one paint of the main view (it copies its pictures), of one grab with the child
// controls (what printing takes), of a new reading that changes the measurement panel, and
// of one plot with a full trace window and with a full 3600-sample history.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include "presentation/ZantrelView.h"
#include "support/ViewControls.h"
#include "support/ViewFixture.h"

namespace {

ViewFixture& ConnectedView()
{
    static ViewFixture* fixture = [] {
        auto* created = new ViewFixture();
        created->Start();
        return created;
    }();
    return *fixture;
}

void BM_OnDraw(benchmark::State& state)
{
    CZantrelView& view = ConnectedView().View();
    QPixmap picture(view.size());
    for (auto _ : state) {
        picture.fill(Qt::white);
        QPainter dc(&picture);
        view.OnDraw(dc);
    }
}
BENCHMARK(BM_OnDraw)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GrabWithControls(benchmark::State& state)
{
    CZantrelView& view = ConnectedView().View();
    for (auto _ : state) benchmark::DoNotOptimize(view.grab());
}
BENCHMARK(BM_GrabWithControls)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_NewReading(benchmark::State& state)
{
    CZantrelView& view = ConnectedView().View();
    MeterReading reading = MakeMeterReading(12.3, 25.0, 600.0, {}, {});
    int step = 0;
    for (auto _ : state) {
        // Every reading differs from the one before, so every face is drawn anew.
        reading.powerDbm = 10.0 + (step++ % 100) * 0.1;
        reading.temperatureC = 20.0 + (step % 8) * 1.25;
        view.OnUnitFrame(reading);
    }
}
BENCHMARK(BM_NewReading)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlotTrace(benchmark::State& state)
{
    CZantrelView& view = ConnectedView().View();
    const int period = static_cast<int>(state.range(0));
    Edit(view, kIdEditPeriod).setText(QString::number(period - 1));
    view.OnTracePlay();
    TraceRecorder& trace = view.Followed().Trace();
    for (int i = 0; i < period - 1; ++i) trace.History().RecordTraceSample(10.0 + (i % 37) * 0.5);
    trace.HistoryChanged();
    for (auto _ : state) view.PlotTrace();
    view.OnTraceStop();
}
BENCHMARK(BM_PlotTrace)
    ->Arg(450)
    ->Arg(3600)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
