#include "indexer/core/index_run_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A piece of a fake reader: which entry, which of its pieces.
using Piece = std::pair<std::size_t, std::size_t>;
using Queue = OrderedPieceQueue<Piece>;

// Fake readers: `workers` threads claim entries and hand in pieces_of(entry)
// pieces of bytes_of(entry, piece) bytes each, taking turns at random so
// that entries finish out of order. Records the highest entry claimed.
// `holding` readers claim runs of random length and hold back the entries of
// one piece, as the document reader does with the entries it need not read.
class FakeReaders {
 public:
  template <typename PiecesOf, typename BytesOf>
  FakeReaders(Queue* queue, int workers, PiecesOf pieces_of, BytesOf bytes_of,
              bool holding = false)
      : queue_(queue) {
    for (int w = 0; w < workers; ++w) {
      threads_.emplace_back([=, this] {
        std::mt19937 random(static_cast<unsigned>(w) * 7919u + 1);
        std::vector<Queue::HeldEntry> held;
        std::size_t first = 0, count = 0;
        while (holding ? queue->ClaimRun(&first, &count, random() % 8 + 1, &held)
                       : (count = 1, queue->Claim(&first))) {
          const std::size_t last_claimed = first + count - 1;
          std::size_t seen = highest_claimed_.load();
          while (last_claimed > seen &&
                 !highest_claimed_.compare_exchange_weak(seen, last_claimed)) {
          }
          for (std::size_t entry = first; entry <= last_claimed; ++entry) {
            const std::size_t pieces = pieces_of(entry);
            if (holding && pieces == 1) {
              held.push_back({entry, {entry, 0}, bytes_of(entry, 0)});
              continue;
            }
            if (!queue->HandIn(&held)) return;
            for (std::size_t piece = 0; piece < pieces; ++piece) {
              if (random() % 4 == 0) std::this_thread::yield();
              if (!queue->Push(entry, {entry, piece}, bytes_of(entry, piece),
                               piece + 1 == pieces)) {
                return;
              }
            }
          }
        }
      });
    }
  }
  // A test that fails halfway leaves workers waiting for the writer.
  ~FakeReaders() {
    queue_->Cancel();
    Join();
  }

  void Join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  std::size_t highest_claimed() const { return highest_claimed_.load(); }

 private:
  Queue* queue_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> highest_claimed_{0};
};

struct BoundCase {
  const char* name;
  int workers;
  ReadAheadBounds bounds;
};

constexpr BoundCase kBoundCases[] = {
    {"one worker, one entry ahead", 1, {1, 1000}},
    {"many workers, few entries ahead", 6, {3, 1000}},
    // Every piece is past the byte bound: they go one at a time.
    {"many workers, no bytes", 6, {64, 1}},
    {"many workers, wide window", 8, {256, 400}},
};

// Entry e comes in e % 7 + 1 pieces of 10 to 109 bytes.
std::size_t PiecesOf(std::size_t entry) { return entry % 7 + 1; }
std::size_t BytesOf(std::size_t entry, std::size_t piece) { return 10 + (entry * 31 + piece) % 100; }

// Long stretches of entries of one piece (a run with little changed).
std::size_t MostlySinglePiecesOf(std::size_t entry) {
  return entry % 50 < 40 ? 1 : PiecesOf(entry);
}

// The writer takes every piece in entry order, and no worker claims past the
// bounds; with `holding` readers.
void CheckEveryPieceInEntryOrder(const BoundCase& c, bool holding) {
  constexpr std::size_t kEntries = 500;
  const auto pieces_of = holding ? MostlySinglePiecesOf : PiecesOf;
  const std::string name = std::string(c.name) + (holding ? ", holding back" : "");
  Queue queue(kEntries, c.bounds);
  FakeReaders readers(&queue, c.workers, pieces_of, BytesOf, holding);
  std::size_t entry = 0, piece = 0;
  Queue::TakenPiece taken;
  while (entry < kEntries && queue.Take(&taken) == Queue::Taken::kPiece) {
    ASSERT_EQ(taken.piece, Piece(entry, piece)) << name;
    ASSERT_EQ(taken.last, piece + 1 == pieces_of(entry)) << name;
    // Every claim so far was made while the writer was at this entry or
    // an earlier one (the next one, once this one's last piece is taken).
    const std::size_t writer_at = taken.last ? entry + 1 : entry;
    ASSERT_LT(readers.highest_claimed(), writer_at + c.bounds.entries_ahead) << name;
    if (taken.last) {
      ++entry;
      piece = 0;
    } else {
      ++piece;
    }
  }
  EXPECT_EQ(entry, kEntries) << name;
  // Past the bound by one piece at most: the writer's own entry's.
  EXPECT_LE(queue.peak_bytes(), c.bounds.bytes + 109) << name;
  readers.Join();
  // Every entry is handed out once and none after the last.
  std::size_t more = 0;
  EXPECT_FALSE(queue.Claim(&more)) << name;
}

TEST(OrderedPieceQueueTest, WriterTakesEveryPieceInEntryOrderWithinTheBounds) {
  for (const BoundCase& c : kBoundCases) CheckEveryPieceInEntryOrder(c, false);
}

// Held-back entries never keep the writer or a worker waiting for good:
// whatever the bounds, everything comes through, in order.
TEST(OrderedPieceQueueTest, EntriesHeldBackComeInEntryOrderWithinTheBounds) {
  for (const BoundCase& c : kBoundCases) CheckEveryPieceInEntryOrder(c, true);
}

// One huge document streams through a small queue piece by piece, also
// while the workers ahead of it fill the queue to its bound.
TEST(OrderedPieceQueueTest, HugeEntryStreamsThroughASmallBound) {
  constexpr std::size_t kEntries = 40;
  constexpr std::size_t kHugePieces = 5000;
  const auto pieces_of = [](std::size_t entry) { return entry == 3 ? kHugePieces : 2; };
  // Entry 3 also holds one piece far larger than the whole bound.
  const auto bytes_of = [](std::size_t entry, std::size_t piece) -> std::size_t {
    return entry == 3 && piece == 100 ? 1 << 20 : 100;
  };
  Queue queue(kEntries, {8, 1000});
  FakeReaders readers(&queue, 4, pieces_of, bytes_of);
  std::size_t taken_pieces = 0;
  std::size_t entry = 0;
  Queue::TakenPiece taken;
  while (entry < kEntries && queue.Take(&taken) == Queue::Taken::kPiece) {
    ASSERT_EQ(taken.piece.first, entry);
    ++taken_pieces;
    if (taken.last) ++entry;
  }
  EXPECT_EQ(taken_pieces, kHugePieces + 2 * (kEntries - 1));
  EXPECT_LE(queue.peak_bytes(), std::size_t{1000} + (1 << 20));
}

TEST(OrderedPieceQueueTest, CancelReleasesWaitingWorkersAndTheWriter) {
  Queue queue(1000, {2, 1000});
  // Nobody takes: the workers soon wait for the writer, and must come back.
  FakeReaders readers(&queue, 3, PiecesOf, BytesOf);
  Queue::TakenPiece taken;
  ASSERT_EQ(queue.Take(&taken), Queue::Taken::kPiece);
  queue.Cancel();
  readers.Join();
  EXPECT_EQ(queue.Take(&taken), Queue::Taken::kCancelled);
  std::size_t entry = 0;
  EXPECT_FALSE(queue.Claim(&entry));
  EXPECT_FALSE(queue.Push(1, {1, 0}, 1, true));
}

TEST(OrderedPieceQueueTest, WriterWaitsNoLongerThanItsTimeout) {
  Queue queue(1, {1, 1000});
  Queue::TakenPiece taken;
  EXPECT_EQ(queue.Take(&taken, std::chrono::milliseconds(1)), Queue::Taken::kTimedOut);
  std::size_t entry = 0;
  ASSERT_TRUE(queue.Claim(&entry));
  ASSERT_TRUE(queue.Push(entry, {0, 0}, 5, true));
  EXPECT_EQ(queue.Take(&taken, std::chrono::milliseconds(1)), Queue::Taken::kPiece);
  EXPECT_TRUE(taken.last);
}

}  // namespace
}  // namespace quorvel
