// Loading phrases as `glyphfont phrases` does (AddPhrases into a folder without phrase files)
// for 12,500 to 100,000 phrases in a shuffled order of phrase numbers: the time grows in
// proportion to the phrases (the fitted complexity is reported, and the rate stays level), so
// 100,000 load in a few seconds. Each number is checked against those given before it and
// those stored without comparing it with every earlier one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/glyphfont/phrase_files.h"

namespace {

std::vector<glyphfont::PhraseEntry> Phrases(int count) {
  std::vector<int> numbers(count);
  for (int i = 0; i < count; ++i) numbers[i] = i + 1;
  std::mt19937 random(static_cast<unsigned>(count));
  std::shuffle(numbers.begin(), numbers.end(), random);
  std::vector<glyphfont::PhraseEntry> phrases;
  for (int number : numbers) {
    std::string text;
    for (int j = 0; j < 30; ++j) text += static_cast<char>('A' + random() % 26);
    phrases.push_back({std::to_string(number), text, "BLOCK", "01", "", ""});
  }
  return phrases;
}

void BM_LoadPhrases(benchmark::State& state) {
  const std::vector<glyphfont::PhraseEntry> phrases = Phrases(static_cast<int>(state.range(0)));
  const console::DateTime now{2024, 3, 7, 14, 5, 9, 30};
  for (auto _ : state) {
    state.PauseTiming();
    char folder[] = "/tmp/phrases_bench.XXXXXX";
    if (!mkdtemp(folder)) {
      state.SkipWithError("cannot make a scratch folder");
      break;
    }
    state.ResumeTiming();
    std::string error;
    if (!glyphfont::AddPhrases(folder, phrases, now, &error)) state.SkipWithError(error.c_str());
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.counters["phrases/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadPhrases)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
