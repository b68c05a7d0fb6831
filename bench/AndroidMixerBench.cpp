// The Android mixer's share of the audio thread: mixing one 10 ms buffer (441 frames at 44.1 kHz)
// of the looping music and N effects, from sounds already decoded. The stream calls this about
// 100 times a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "platform/android/PcmMixer.h"

namespace {

// A mono 16-bit WAV of `frames` frames of a saw wave at 44.1 kHz.
void writeWav(const std::string& path, int frames) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF"); u32(36 + frames * 2); tag("WAVE"); tag("fmt "); u32(16); u16(1); u16(1);
  u32(44100); u32(88200); u16(2); u16(16); tag("data"); u32(frames * 2);
  for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>((i * 97) % 20000 - 10000));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

void BM_MixBuffer(benchmark::State& state) {
  const std::string root = (std::filesystem::temp_directory_path() / "zd-mixer-bench").string();
  std::filesystem::create_directories(root);
  writeWav(root + "/music.wav", 44100 * 4);
  writeWav(root + "/fx.wav", 44100 / 2);
  zd::FileUtils::getInstance()->setAssetRoot(root);
  zd::android::PcmMixer mixer(44100);
  mixer.playMusic("music.wav", true);
  // Looping effects, so that every buffer mixes all of them.
  for (int i = 0; i < state.range(0); ++i) mixer.playEffect("fx.wav", true, 1, 0, 1);
  std::vector<int16_t> out(441 * 2);
  for (auto _ : state) {
    mixer.render(out.data(), 441);
    benchmark::DoNotOptimize(out.data());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_MixBuffer)->Arg(0)->Arg(4)->Arg(16);

}  // namespace
