// The download engine's code-page converters over 1 MiB of Chinese text
// (GB2312 hanzi with some ASCII), beside the C library's iconv doing the
// same conversion; and the path conversion of the file functions, beside
// the platform conversion the file functions used before the engine's own
// (well-formed UTF-8 as UTF-8, anything else as GBK).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "download/code_page.h"
#include "net/sd_path.h"
#include "platform/os_codepage.h"

namespace {

// The least size of the GBK text: a two-byte hanzi appended at one byte below it leaves the text
// one byte longer.
constexpr size_t kTextBytes = 1 << 20;

// GB2312 level-1 hanzi (lead bytes 0xB0 to 0xD6), a digit now and then.
const std::string& GbkText() {
  // Built on the first call and shared by the benchmarks after that. The fixed seed and the plain
  // remainders give the same bytes on every run.
  static const std::string text = [] {
    std::mt19937 rng(19);
    std::string t;
    while (t.size() < kTextBytes) {
      if (rng() % 16 == 0) {
        t.push_back(static_cast<char>('0' + rng() % 10));
        continue;
      }
      // 39 lead bytes end at 0xD6, which leaves out area 0xD7, whose row is not full; 94 trail
      // bytes run from 0xA1 to 0xFE.
      t.push_back(static_cast<char>(0xB0 + rng() % 39));
      t.push_back(static_cast<char>(0xA1 + rng() % 94));
    }
    return t;
  }();
  return text;
}

const std::string& Utf8Text() {
  static const std::string text = [] {
    const std::string& gbk = GbkText();
    int size = 0;
    // Asks for the size first, with no output buffer. The second call takes `size` as the room it
    // may fill and leaves in it the length that the text is cut to.
    cp_gbk_to_utf8(gbk.c_str(), static_cast<uint32_t>(gbk.size()), nullptr, &size);
    std::string out(static_cast<size_t>(size) + 1, '\0');
    size = static_cast<int>(out.size());
    cp_gbk_to_utf8(gbk.c_str(), static_cast<uint32_t>(gbk.size()), &out[0], &size);
    out.resize(static_cast<size_t>(size));
    return out;
  }();
  return text;
}

void IconvConvert(benchmark::State& state, const char* to, const char* from,
                  const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  // Room for both directions: a hanzi grows from two bytes in GBK to three in UTF-8, one and a
  // half times, and shrinks the other way.
  std::vector<char> out(in.size() * 2 + 16);
  for (auto _ : state) {
    // Puts the descriptor back in its initial state, so that no pass depends on the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv moves the pointers and counts down what is left, so all four are set anew for each
    // pass.
    char* in_ptr = const_cast<char*>(in.data());
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    if (rc == static_cast<size_t>(-1)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  // Counts input bytes. The engine and iconv are comparable within one direction, but the same
  // text has more bytes as UTF-8 than as GBK.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

using EngineConverter = int (*)(const char*, uint32_t, char*, int*);

void EngineConvert(benchmark::State& state, EngineConverter convert, const std::string& in,
                   size_t out_size) {
  std::vector<char> out(out_size);
  for (auto _ : state) {
    // Passed by address as the room for the output, so it is set again before each conversion.
    int size = static_cast<int>(out.size());
    if (convert(in.c_str(), static_cast<uint32_t>(in.size()), out.data(), &size) != 0) {
      state.SkipWithError("conversion failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_GbkToUtf8_Engine(benchmark::State& state) {
  EngineConvert(state, cp_gbk_to_utf8, GbkText(), GbkText().size() * 2 + 16);
}

void BM_GbkToUtf8_Iconv(benchmark::State& state) { IconvConvert(state, "UTF-8", "GBK", GbkText()); }

void BM_Utf8ToGbk_Engine(benchmark::State& state) {
  // No doubling here: ASCII keeps its one byte and a hanzi goes from three bytes to two.
  EngineConvert(state, cp_utf8_to_gbk, Utf8Text(), Utf8Text().size() + 16);
}

void BM_Utf8ToGbk_Iconv(benchmark::State& state) {
  IconvConvert(state, "GBK", "UTF-8", Utf8Text());
}

// state.range(0) picks the path, and kPathNames must keep the same order. The last path is not
// well-formed UTF-8, since 0xD0 cannot follow the lead byte 0xD6, so the platform benchmark takes
// its ANSI branch there.
const char* const kPaths[] = {
    "/tmp/zelani/downloads/report-2026-12-27.txt",
    "/tmp/zelani/downloads/caf\xC3\xA9/\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xBB\xB6.txt",
    "/tmp/zelani/downloads/\xD6\xD0\xCE\xC4\xCE\xC4\xBC\xFE.txt",
};
const char* const kPathNames[] = {"ascii", "utf8", "gbk"};

// The conversion the file functions made before: the platform's.
void BM_PathToUtf16_Platform(benchmark::State& state) {
  const std::string path = kPaths[state.range(0)];
  for (auto _ : state) {
    std::u16string wide =
        os_is_utf8(path.data(), path.size()) ? os_utf8_to_utf16(path) : os_ansi_to_utf16(path);
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetLabel(kPathNames[state.range(0)]);
}

void BM_PathToUtf16_Engine(benchmark::State& state) {
  const char* path = kPaths[state.range(0)];
  // Measured once outside the loop, so finding the end of the path is not part of the time.
  uint32_t length = static_cast<uint32_t>(strlen(path));
  char16_t out[kSdPathUnits];
  for (auto _ : state) {
    // Counted in char16_t units, not bytes, and given by address, hence set afresh on each pass.
    uint32_t room = kSdPathUnits;
    if (cp_text_to_utf16(path, length, out, &room) != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(kPathNames[state.range(0)]);
}

// What sd_open_file does to a path before the system sees it.
void BM_SdPathToUtf16(benchmark::State& state) {
  const char* path = kPaths[state.range(0)];
  char16_t out[kSdPathUnits];
  for (auto _ : state) {
    // Takes no length, so finding the end of the path belongs to the timed work here.
    if (sd_path_to_utf16(path, out) != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(kPathNames[state.range(0)]);
}

BENCHMARK(BM_GbkToUtf8_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk_Iconv)->Unit(benchmark::kMillisecond);
// DenseRange includes both ends: 0, 1 and 2 are the three indexes of kPaths, and a path added
// there needs a wider range in all three lines.
BENCHMARK(BM_PathToUtf16_Platform)->DenseRange(0, 2);
BENCHMARK(BM_PathToUtf16_Engine)->DenseRange(0, 2);
BENCHMARK(BM_SdPathToUtf16)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
