// bench/support/paired.h: the speed ratio of our code to its peer measured in pairs: the two run
// in turn, the ratio taken pair by pair and its median reported, so that a machine whose speed
// drifts (other work, frequency) moves both sides of a pair alike. The benchmarks print it in
// their "ratio ours/PEER CASE VALUE" lines; the tables above them show the absolute times.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

namespace benchpairs {

// Median of peer time / our time over `rounds` pairs, after one run of each to warm up.
template <typename Ours, typename Peer>
double pairedRatio(Ours ours, Peer peer, int rounds = 15) {
  using clock = std::chrono::steady_clock;
  ours();
  peer();
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = clock::now();
    ours();
    const auto t1 = clock::now();
    peer();
    const auto t2 = clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count(), p = std::chrono::duration<double>(t2 - t1).count();
    if (o > 0) ratios.push_back(p / o);
  }
  if (ratios.empty()) return 0;
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace benchpairs
