// Time of one full paint of the main view (all four panels, the plot and the snapshot),
// off-screen, with a unit connected; and of one plot with a full trace window and with a
// full 3600-sample history.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QLineEdit>

#include "presentation/ZantrelView.h"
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

void BM_FullPaintWithSnapshot(benchmark::State& state)
{
    CZantrelView& view = ConnectedView().View();
    for (auto _ : state) benchmark::DoNotOptimize(view.grab());
}
BENCHMARK(BM_FullPaintWithSnapshot)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PlotTrace(benchmark::State& state)
{
    CZantrelView& view = ConnectedView().View();
    const int period = static_cast<int>(state.range(0));
    view.m_editPeriod->setText(QString::number(period - 1));
    view.OnTracePlay();
    for (int i = 0; i < period - 1; ++i) view.RecordTraceSample(10.0 + (i % 37) * 0.5);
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
