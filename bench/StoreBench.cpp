// Cost of saving a purchase in the store: the balance and three owned keys, each written as its
// own durable transaction ("Separate") or as one batch ("Batch"). The store file lives in a fresh
// folder under the working directory, so the syncs reach the disk the game would use.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/KeyValueStore.h"

namespace {
namespace fs = std::filesystem;
using Type = zd::KeyValueStore::Type;

// Runs `save` once per iteration on a store opened in a temporary folder.
template <typename Save>
void runPurchases(benchmark::State& state, Save save) {
  std::string tmpl = (fs::current_path() / "store-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  {
    zd::KeyValueStore store;
    if (!store.open(tmpl + "/save.db")) {
      state.SkipWithError("cannot open the store");
    } else {
      int coins = 1 << 30;
      for (auto _ : state) save(store, coins -= 100);
    }
  }
  fs::remove_all(tmpl);
}

void BM_PurchaseSeparate(benchmark::State& state) {
  runPurchases(state, [](zd::KeyValueStore& store, int coins) {
    store.setInt("ncoin", coins);
    store.setBool("item1owned", true);
    store.setBool("level2unlocked", true);
    store.setBool("level3unlocked", true);
  });
}
BENCHMARK(BM_PurchaseSeparate)->Iterations(300);

void BM_PurchaseBatch(benchmark::State& state) {
  runPurchases(state, [](zd::KeyValueStore& store, int coins) {
    store.writeBatch({{"ncoin", Type::Int, coins},
                      {"item1owned", Type::Bool, 1},
                      {"level2unlocked", Type::Bool, 1},
                      {"level3unlocked", Type::Bool, 1}});
  });
}
BENCHMARK(BM_PurchaseBatch)->Iterations(300);

}  // namespace
