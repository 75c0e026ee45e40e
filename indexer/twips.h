// The windows are measured in twips, as they were designed: 15 twips to a
// pixel. One place for the ratio and the conversions, so that every window
// turns its design measures into pixels alike.
#ifndef QUORVEL_INDEXER_TWIPS_H_
#define QUORVEL_INDEXER_TWIPS_H_

namespace quorvel {

inline constexpr int kTwipsPerPixel = 15;

// Twips to the nearest pixel (half a pixel rounds up). Every window's
// design measures go through here.
constexpr int Px(long twips) {
  return static_cast<int>((twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

// Pixels to twips.
constexpr long Twips(int pixels) { return static_cast<long>(pixels) * kTwipsPerPixel; }

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_TWIPS_H_
