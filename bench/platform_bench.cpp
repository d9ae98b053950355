// Hot paths of every stored text: date-time formatting and parsing, and the ANSI code page.
#include "core/DateHelpers.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"

#include <benchmark/benchmark.h>

static void BM_FormatCountTime(benchmark::State& state)
{
    // A fixed instant means every iteration formats the same value, so timings compare across
    // runs.
    const pelm::DateTime dt = pelm::DateTime::encodeDateTime(2024, 5, 17, 13, 45, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(dt.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
}
BENCHMARK(BM_FormatCountTime);

static void BM_ParseCountTime(benchmark::State& state)
{
    // The text has a T between date and time where the mask has a space.
    const QString text = QStringLiteral("2024-05-17T13:45:00");
    const QString mask = QStringLiteral("YYYY-MM-DD HH:NN:SS");
    double result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StringToDateTimeByMask(text, mask, result));
}
BENCHMARK(BM_ParseCountTime);

static void BM_AnsiRoundTrip(benchmark::State& state)
{
    QByteArray line;
    // A hundred copies of one count-like line form the input; each iteration decodes it from the
    // code page and encodes it back.
    for (int i = 0; i < 100; ++i)
        line += "<Count StartTime=\"2024-05-17T13:45:00\" EndTime=\"2024-05-17T14:00:00\" In=\"12\" Out=\"9\"/>\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(pelm::toAnsi(pelm::fromAnsi(line)));
    // Bytes per iteration times iterations lets the library report throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size());
}
BENCHMARK(BM_AnsiRoundTrip);

BENCHMARK_MAIN();
