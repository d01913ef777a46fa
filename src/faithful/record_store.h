// What a conversion keeps of every change of a long log (the voices' records, the song's note
// onsets): in memory up to a bound shared by all, past it in a temporary file, read back a chunk
// at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/spill_file.h"

namespace korvane::faithful {

// One voice's state from `sample` on, until its next record.
struct VoiceRecord {
  std::uint64_t sample = 0;  // from the log's start, at 44,100 Hz
  float cents = 0;           // pitch, 100 x MIDI note (tone voices)
  float level_db = 0;        // 0 or below
  std::uint32_t patch = 0;   // FM: the patch at the latest strike, an index into the patch list
  bool sounding = false;
  bool strike = false;        // the chip restarted the sound here (FM key-on, noise re-trigger)
  std::uint8_t drum = 0;      // noise: the drum note of its kind and rate
};
static_assert(sizeof(VoiceRecord) == 24, "a log of millions of changes keeps them all");

template <typename T>
class ChunkStore;

// What the stores sharing it may hold in memory: past `resident_limit` bytes of full chunks,
// each store that grows moves its own full chunks into one temporary file. So a conversion
// holds at most the limit and two chunks a store (its last, and the one it read back last),
// however long its log.
class RecordSpill {
 public:
  explicit RecordSpill(std::size_t resident_limit) : limit_(resident_limit) {}

  // After a failure (no temporary file, a full disk, a chunk not read back), the records that
  // could not be kept read as silence: the conversion must not stand.
  // Read once the threads that use it are done.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  std::uint64_t spilled_bytes() const { return file_.size(); }

 private:
  template <typename T>
  friend class ChunkStore;
  std::mutex mutex_;  // stores of one conversion may grow on several threads at once
  std::size_t limit_;
  std::size_t resident_ = 0;
  SpillFile file_;
  std::string error_;
};

// Values of a plain type in order, added at the end: a vector's ways of reading, by value, since
// a value read back may take the place of another. One thread at a time reads or grows a store;
// stores sharing a RecordSpill may be used on several.
template <typename T>
class ChunkStore {
 public:
  static constexpr std::size_t kChunkShift = 14;
  static constexpr std::size_t kChunkRecords = std::size_t{1} << kChunkShift;  // 384 KiB of records
  static constexpr std::size_t kChunkBytes = kChunkRecords * sizeof(T);

  ChunkStore() = default;  // all in memory, whatever it grows to
  explicit ChunkStore(std::shared_ptr<RecordSpill> spill);
  ChunkStore(std::initializer_list<T> records);
  ChunkStore(ChunkStore&& other) noexcept;
  ChunkStore& operator=(ChunkStore&& other) noexcept;
  ChunkStore(const ChunkStore&) = delete;
  ChunkStore& operator=(const ChunkStore&) = delete;
  ~ChunkStore();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T operator[](std::size_t i) const {
    const std::vector<T>& chunk = chunks_[i >> kChunkShift].records;
    if (!chunk.empty()) [[likely]] return chunk[i & (kChunkRecords - 1)];
    if (i >> kChunkShift == read_chunk_) return read_back_[i & (kChunkRecords - 1)];
    return ReadBack(i);
  }
  // The last record, always in memory.
  T& back() { return chunks_.back().records.back(); }
  const T& back() const { return chunks_.back().records.back(); }

  T& emplace_back() {
    if ((size_ & (kChunkRecords - 1)) == 0) [[unlikely]] StartChunk();
    ++size_;
    return chunks_.back().records.emplace_back();
  }
  void push_back(const T& record) { emplace_back() = record; }
  // Empties it; it goes on sharing its bound.
  void clear() { Release(); }
  // Adds records [first, last) of `from`.
  void Append(const ChunkStore& from, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) push_back(from[i]);
  }

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;
    const_iterator(const ChunkStore* store, std::size_t i) : store_(store), i_(i) {}
    T operator*() const { return (*store_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const ChunkStore* store_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  struct Chunk {
    std::vector<T> records;  // empty once moved to the file
    std::uint64_t place = 0;           // there
  };
  void StartChunk();
  void SpillFullChunks();
  T ReadBack(std::size_t i) const;
  void Release();

  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
  std::shared_ptr<RecordSpill> spill_;
  // The chunk read back last: most reads go on there.
  mutable std::vector<T> read_back_;
  mutable std::size_t read_chunk_ = SIZE_MAX;
};

// A voice's records; its stores are those of the records' bound.
using RecordStore = ChunkStore<VoiceRecord>;

}  // namespace korvane::faithful
