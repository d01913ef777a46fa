#include "score/key_finder.h"

#include <cmath>
#include <numeric>

namespace korvane::score {

namespace {

// Krumhansl and Kessler's probe-tone ratings (1982), tonic first.
constexpr std::array<double, 12> kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

double Correlation(const std::array<double, 12>& weights, const std::array<double, 12>& profile, int tonic) {
  const double mean_w = std::accumulate(weights.begin(), weights.end(), 0.0) / 12;
  const double mean_p = std::accumulate(profile.begin(), profile.end(), 0.0) / 12;
  double product = 0, square_w = 0, square_p = 0;
  for (int pc = 0; pc < 12; ++pc) {
    const double w = weights[static_cast<std::size_t>(pc)] - mean_w;
    const double p = profile[static_cast<std::size_t>((pc - tonic + 12) % 12)] - mean_p;
    product += w * p;
    square_w += w * w;
    square_p += p * p;
  }
  return square_w > 0 ? product / std::sqrt(square_w * square_p) : 0;
}

// The signature of a major key on `tonic`: each fifth up a sharp; past F sharp, the flats read easier.
int FifthsOfMajor(int tonic) {
  const int fifths = tonic * 7 % 12;
  return fifths > 6 ? fifths - 12 : fifths;
}

}  // namespace

Key FindKey(const std::array<double, 12>& weights) {
  Key best;
  double best_score = 0;
  for (int tonic = 0; tonic < 12; ++tonic) {
    const double major = Correlation(weights, kMajorProfile, tonic);
    const double minor = Correlation(weights, kMinorProfile, tonic);
    if (major > best_score) best_score = major, best = {FifthsOfMajor(tonic), false};
    // A minor key shares the signature of the major a minor third above it.
    if (minor > best_score) best_score = minor, best = {FifthsOfMajor((tonic + 3) % 12), true};
  }
  return best;
}

}  // namespace korvane::score
