#pragma once
// Counts the game keeps (coins, runs, rewards) grow by addition; they stop at the ends of the int
// range instead of wrapping round.
#include <climits>

// a + b, held at INT_MIN or INT_MAX when the true sum lies beyond them.
inline int saturatingAdd(int a, int b) {
  const long long sum = static_cast<long long>(a) + b;
  if (sum > INT_MAX) return INT_MAX;
  if (sum < INT_MIN) return INT_MIN;
  return static_cast<int>(sum);
}
