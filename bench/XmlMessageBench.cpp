// Day documents and month archives: merging a day's counts and the load-merge-save round trip of one
// day inside a month archive. The figure is counts per second; the archive runs are measured with
// 1 and with 30 days already stored, so growth over a month shows side by side.
#include "core/DeviceAccessors.h"
#include "core/PelmXMLMessage.h"
#include "platform/DateTime.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int CountsPerDay = 96;

double quarter(int day, int q) { return pelm::DateTime::encodeDate(2023, 11, day).value() + q / 96.0; }

void fillDay(PelmXMLMessage& m, int day, int value)
{
    m.AddDevice("SITE1", "Site", "DOOR2", "Door", "", "", "", 13, "");
    for (int q = 0; q < CountsPerDay; ++q)
        m.AddCount("SITE1", "DOOR2", quarter(day, q), quarter(day, q + 1), value, value, "0", 0, quarter(day, 95));
}

QString dayPath(const QTemporaryDir& dir, int day)
{
    return dir.path() + QString::asprintf("/202311%02d-SITE1-DOOR2.xml", day);
}

void BM_AddCountsToDay(benchmark::State& state)
{
    for (auto _ : state) {
        PelmXMLMessage day;
        fillDay(day, 24, 1);
        // The same 96 intervals again: every one is found and merged.
        for (int q = 0; q < CountsPerDay; ++q)
            day.AddCount("SITE1", "DOOR2", quarter(24, q), quarter(24, q + 1), 2, 0, "0", 0, 0);
        benchmark::DoNotOptimize(day.holdsData());
    }
    state.counters["counts/s"]
        = benchmark::Counter(double(state.iterations()) * CountsPerDay * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddCountsToDay);

void BM_MergeDay(benchmark::State& state)
{
    PelmXMLMessage incoming;
    fillDay(incoming, 24, 3);
    for (auto _ : state) {
        state.PauseTiming();
        PelmXMLMessage day;
        day.AddDevice("SITE1", "Site", "DOOR2", "Door", "", "", "", 13, "");
        for (int q = 0; q < CountsPerDay; q += 2)
            day.AddCount("SITE1", "DOOR2", quarter(24, q), quarter(24, q + 1), 1, 1, "0", 0, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(day.Merge(incoming));
    }
    state.counters["counts/s"]
        = benchmark::Counter(double(state.iterations()) * CountsPerDay, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MergeDay);

// Load one day out of a month archive that holds `range(0)` days, merge 96 counts, save it back.
void BM_ArchiveRoundTrip(benchmark::State& state)
{
    const int storedDays = int(state.range(0));
    QTemporaryDir dir;
    for (int day = 1; day <= storedDays; ++day) {
        PelmXMLMessage m;
        fillDay(m, day, 1);
        if (!m.SaveToArchive(dayPath(dir, day))) {
            state.SkipWithError("could not prepare the archive");
            return;
        }
    }
    const QString path = dayPath(dir, storedDays);
    int value = 1;
    for (auto _ : state) {
        PelmXMLMessage day;
        QString error;
        if (!day.LoadFromArchive(path, error)) {
            state.SkipWithError("could not load the day");
            return;
        }
        ++value;
        for (int q = 0; q < CountsPerDay; ++q)
            day.AddCount("SITE1", "DOOR2", quarter(storedDays, q), quarter(storedDays, q + 1), value, value, "0", 0, 0);
        if (!day.SaveToArchive(path)) {
            state.SkipWithError("could not save the day");
            return;
        }
    }
    state.counters["counts/s"]
        = benchmark::Counter(double(state.iterations()) * CountsPerDay, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArchiveRoundTrip)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
