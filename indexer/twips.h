// The windows are measured in twips, as they were designed: 15 twips to a
// pixel. One place for the ratio and the conversions, so that every window
// turns its design measures into pixels alike.
#ifndef QUORVEL_INDEXER_TWIPS_H_
#define QUORVEL_INDEXER_TWIPS_H_

namespace quorvel {

inline constexpr int kTwipsPerPixel = 15;

// Twips to the nearest pixel.
constexpr int PixelsNearest(long twips) {
  return static_cast<int>((twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

// Twips to whole pixels, the part of a pixel left over dropped.
constexpr int PixelsDown(long twips) { return static_cast<int>(twips / kTwipsPerPixel); }

// Pixels to twips.
constexpr long Twips(int pixels) { return static_cast<long>(pixels) * kTwipsPerPixel; }

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_TWIPS_H_
