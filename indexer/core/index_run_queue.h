// The queue between the threads that read a run's documents ahead and the
// one writer that stores them: worker threads claim entries of the run list
// and hand in the pieces they make of each, in any order; the writer takes
// them entry by entry in run-list order, and the pieces of one entry in the
// order they were handed in.
//
// Memory stays bounded whatever the documents hold: no worker claims an
// entry more than `entries_ahead` past the one the writer is at, and a piece
// waits while the pieces held would pass `bytes`. Only the pieces of the
// entry the writer is at get past that bound, and only one at a time while
// none of them is held, so one huge document streams through piece by piece
// and the writer can never wait for a piece that waits for the writer. So at
// most `bytes` + one piece is held, plus what each worker is making.
//
// An entry a worker settles without reading it (a run with nothing changed
// has thousands) may be held back by the worker and handed in with others in
// one go: waking the writer costs more than settling such an entry. A worker
// hands in what it holds before it would wait, so nothing held is ever
// waited for by a worker that waits for the writer.
//
// Thread-safe; one consumer.
#ifndef QUORVEL_INDEXER_CORE_INDEX_RUN_QUEUE_H_
#define QUORVEL_INDEXER_CORE_INDEX_RUN_QUEUE_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

struct ReadAheadBounds {
  std::size_t entries_ahead = 256;       // entries claimed past the writer's, at most
  std::size_t bytes = 16 * 1024 * 1024;  // bytes of the pieces held, as their makers count them
};

template <typename Piece>
class OrderedPieceQueue final {
 public:
  enum class Taken { kPiece, kTimedOut, kCancelled };

  // An entry's pieces as they are taken.
  struct TakenPiece {
    Piece piece;
    bool last = false;  // the entry's last piece: the next Take is for the next entry
  };

  // For the entries 0 to count - 1. REQUIRES: bounds.entries_ahead >= 1.
  OrderedPieceQueue(std::size_t count, ReadAheadBounds bounds) : count_(count), bounds_(bounds) {}
  OrderedPieceQueue(const OrderedPieceQueue&) = delete;
  OrderedPieceQueue& operator=(const OrderedPieceQueue&) = delete;

  // An entry of one piece, its last, that a worker holds back (see ClaimRun).
  struct HeldEntry {
    std::size_t position;
    Piece piece;
    std::size_t bytes;
  };
  // Held entries a worker hands in at the latest.
  static constexpr std::size_t kMostHeld = 32;

  // Worker: sets *position to the next entry nobody has claimed, waiting
  // while it is too far ahead of the writer. False when every entry is
  // claimed or the queue was cancelled.
  bool Claim(std::size_t* position) {
    std::size_t count = 0;
    return ClaimRun(position, &count, 1, nullptr);
  }

  // Worker: as Claim, but claims the entries *first to *first + *count - 1,
  // at least one and at most `most`, as many as may be claimed at once.
  //
  // With `held`, the entries the worker holds back there (in claim order)
  // are handed in first and *held cleared when they are kMostHeld or more
  // or when no entry can be claimed without waiting; so the worker may go
  // on holding entries back while it claims without waiting. Before it
  // waits for anything else (a Push), it hands them in (HandIn).
  bool ClaimRun(std::size_t* first, std::size_t* count, std::size_t most,
                std::vector<HeldEntry>* held) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (held && !held->empty() &&
        (held->size() >= kMostHeld || cancelled_ || !Claimable())) {
      if (!HandInLocked(lock, held)) return false;
    }
    ++claim_waiters_;
    for_claims_.wait(lock, [&] { return cancelled_ || next_claim_ >= count_ || Claimable(); });
    --claim_waiters_;
    if (cancelled_ || next_claim_ >= count_) return false;
    const std::size_t end = std::min(count_, head_ + bounds_.entries_ahead);
    *first = next_claim_;
    *count = std::min(std::max<std::size_t>(1, most), end - next_claim_);
    next_claim_ += *count;
    return true;
  }

  // Worker: hands in the next piece of the claimed entry `position`, which
  // `bytes` is what it holds; `last` ends the entry. Waits while the bound
  // holds it back. False when the queue was cancelled (the piece is dropped).
  bool Push(std::size_t position, Piece piece, std::size_t bytes, bool last) {
    std::unique_lock<std::mutex> lock(mutex_);
    return PushLocked(lock, position, std::move(piece), bytes, last);
  }

  // Worker: hands in the entries *held (see ClaimRun), each as its one and last
  // piece, in one go, and clears *held. False when the queue was cancelled.
  bool HandIn(std::vector<HeldEntry>* held) {
    if (held->empty()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    return HandInLocked(lock, held);
  }

  // Writer: takes the next piece of the entry it is at, waiting up to
  // `timeout` for it (forever without one).
  Taken Take(TakenPiece* taken, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [&] {
      return cancelled_ || (!window_.empty() && window_.front().HasPiece());
    };
    if (!timeout) {
      for_writer_.wait(lock, ready);
    } else if (!for_writer_.wait_for(lock, *timeout, ready)) {
      return Taken::kTimedOut;
    }
    if (cancelled_) return Taken::kCancelled;
    Entry& front = window_.front();
    Held& held = front.pieces[front.taken++];
    taken->piece = std::move(held.piece);
    taken->last = held.last;
    bytes_ -= held.bytes;
    // The vector is used again for the pieces to come.
    if (!front.HasPiece()) front.Clear();
    if (taken->last) {
      window_.pop_front();
      ++head_;
    }
    // Waking the workers costs the writer a system call, so they are woken
    // in batches: a worker waiting to claim once half the entries ahead are
    // free again, one waiting to hand in once half the bytes are, or when
    // the entry the writer is at has nothing held (its worker may go on).
    const std::size_t free_ahead = head_ + bounds_.entries_ahead - next_claim_;
    if (claim_waiters_ > 0 && free_ahead >= HalfOf(bounds_.entries_ahead)) {
      for_claims_.notify_all();
    }
    if (push_waiters_ > 0 && (taken->last || bytes_ <= bounds_.bytes / 2 ||
                              window_.empty() || !window_.front().HasPiece())) {
      for_pushes_.notify_all();
    }
    return Taken::kPiece;
  }

  // Wakes and stops everybody: Claim and Push fail, Take gives kCancelled.
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    for_claims_.notify_all();
    for_pushes_.notify_all();
    for_writer_.notify_all();
  }

  // The most bytes held at once so far.
  std::size_t peak_bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_bytes_;
  }

 private:
  struct Held {
    Piece piece;
    std::size_t bytes;
    bool last;
  };
  // The pieces of an entry held so far; those before `taken` are taken. A
  // vector, not a deque: nearly every entry is one piece, and an empty deque
  // already costs allocations.
  struct Entry {
    std::vector<Held> pieces;
    std::size_t taken = 0;
    bool HasPiece() const { return taken < pieces.size(); }
    void Clear() {
      pieces.clear();
      taken = 0;
    }
  };

  const std::size_t count_;
  const ReadAheadBounds bounds_;

  static std::size_t HalfOf(std::size_t n) { return std::max<std::size_t>(1, n / 2); }

  // Under the lock: an entry may be claimed now, without waiting.
  bool Claimable() const {
    return next_claim_ < count_ && next_claim_ < head_ + bounds_.entries_ahead;
  }

  bool PushLocked(std::unique_lock<std::mutex>& lock, std::size_t position, Piece piece,
                  std::size_t bytes, bool last) {
    ++push_waiters_;
    for_pushes_.wait(lock, [&] {
      if (cancelled_ || bytes_ + bytes <= bounds_.bytes) return true;
      return position == head_ && (window_.empty() || !window_.front().HasPiece());
    });
    --push_waiters_;
    if (cancelled_) return false;
    const std::size_t slot = position - head_;
    if (window_.size() <= slot) window_.resize(slot + 1);
    window_[slot].pieces.push_back({std::move(piece), bytes, last});
    bytes_ += bytes;
    peak_bytes_ = std::max(peak_bytes_, bytes_);
    if (slot == 0) for_writer_.notify_one();
    return true;
  }

  bool HandInLocked(std::unique_lock<std::mutex>& lock, std::vector<HeldEntry>* held) {
    bool pushed = true;
    for (HeldEntry& entry : *held) {
      pushed = PushLocked(lock, entry.position, std::move(entry.piece), entry.bytes, true);
      if (!pushed) break;
    }
    held->clear();
    return pushed;
  }

  mutable std::mutex mutex_;
  std::condition_variable for_claims_;
  std::condition_variable for_pushes_;
  std::condition_variable for_writer_;
  int claim_waiters_ = 0;  // workers inside Claim, waiting or about to
  int push_waiters_ = 0;   // workers inside Push, waiting or about to
  bool cancelled_ = false;
  std::size_t next_claim_ = 0;
  std::size_t head_ = 0;        // the entry the writer is at
  std::deque<Entry> window_;    // entries head_, head_ + 1, ...
  std::size_t bytes_ = 0;       // held now
  std::size_t peak_bytes_ = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_INDEX_RUN_QUEUE_H_
