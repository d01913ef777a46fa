// What a conversion keeps of every change of a long log (the voices' records, the song's note
// onsets): in memory up to a bound shared by all, past it in a temporary file, read back a chunk
// at a time.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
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

  bool operator==(const VoiceRecord&) const = default;
};
static_assert(sizeof(VoiceRecord) == 24, "a log of millions of changes keeps them all");

template <typename T>
class ChunkStore;

// Reads values of `Values` by index, by value, as a range-for does: of a store, or a part of one.
template <typename Values, typename Value>
class IndexIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  IndexIterator(const Values* values, std::size_t i) : values_(values), i_(i) {}
  Value operator*() const { return (*values_)[i_]; }
  IndexIterator& operator++() {
    ++i_;
    return *this;
  }
  bool operator==(const IndexIterator& other) const { return i_ == other.i_; }

 private:
  const Values* values_;
  std::size_t i_;
};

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
  static_assert(std::is_trivially_copyable_v<T>, "chunks go to the file and come back as bytes");

 public:
  // A chunk is 256-384 KiB whatever the value: few reads of the file, little memory a store.
  static constexpr std::size_t kChunkShift = std::bit_width((std::size_t{384} << 10) / sizeof(T)) - 1;
  static constexpr std::size_t kChunkRecords = std::size_t{1} << kChunkShift;  // values: 16,384 records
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
    return ReadThrough(i, read_back_, read_chunk_);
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
  // Adds records [first, last) of `from`, a chunk's run at a time, each passed to `mend` (which
  // takes a reference to the copy) as it lands.
  struct AsTheyAre {
    void operator()(T&) const {}
  };
  template <typename Mend = AsTheyAre>
  void Append(const ChunkStore& from, std::size_t first, std::size_t last, Mend mend = {});

  using const_iterator = IndexIterator<ChunkStore, T>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // Reads a store by index as operator[] does, with a read-back chunk of its own: readers on
  // several threads may read one store at once, while nothing grows it.
  class Reader {
   public:
    explicit Reader(const ChunkStore& store) : store_(&store) {}
    std::size_t size() const { return store_->size_; }
    T operator[](std::size_t i) const {
      const std::vector<T>& chunk = store_->chunks_[i >> kChunkShift].records;
      if (!chunk.empty()) [[likely]] return chunk[i & (kChunkRecords - 1)];
      return store_->ReadThrough(i, read_back_, read_chunk_);
    }

   private:
    const ChunkStore* store_;
    mutable std::vector<T> read_back_;
    mutable std::size_t read_chunk_ = SIZE_MAX;
  };

 private:
  struct Chunk {
    std::vector<T> records;  // empty once moved to the file
    std::uint64_t place = 0;  // there
  };
  void StartChunk();
  void SpillFullChunks();
  // Record `i`, of a chunk in the file, through `buffer`, which holds chunk `buffered` (SIZE_MAX:
  // none) and is loaded with i's where it does not; a record that cannot be read back reads as
  // silence.
  [[gnu::always_inline]] T ReadThrough(std::size_t i, std::vector<T>& buffer, std::size_t& buffered) const {
    const std::size_t chunk = i >> kChunkShift;
    if (chunk != buffered) [[unlikely]] {
      buffered = SIZE_MAX;
      if (!Load(chunk, buffer)) return T{};
      buffered = chunk;
    }
    return buffer[i & (kChunkRecords - 1)];
  }
  // Chunk `chunk`, from the file, into `into`; false (noted on the spill) where it cannot be.
  bool Load(std::size_t chunk, std::vector<T>& into) const;
  // The records from `i` to the end of its chunk or to `last`, read back if need be.
  std::span<const T> RunFrom(std::size_t i, std::size_t last) const;
  void Release();

  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
  std::shared_ptr<RecordSpill> spill_;
  // The chunk read back last: most reads go on there.
  mutable std::vector<T> read_back_;
  mutable std::size_t read_chunk_ = SIZE_MAX;
};

// ---- How a store keeps its chunks

namespace chunk_store {

// A voice of a short log holds a few thousand records: its first chunk grows to the full size.
inline constexpr std::size_t kFirstRecords = 256;

template <typename T>
std::span<const std::uint8_t> BytesOf(const std::vector<T>& records) {
  return {reinterpret_cast<const std::uint8_t*>(records.data()), records.size() * sizeof(T)};
}

}  // namespace chunk_store

template <typename T>
ChunkStore<T>::ChunkStore(std::shared_ptr<RecordSpill> spill) : spill_(std::move(spill)) {}

template <typename T>
ChunkStore<T>::ChunkStore(std::initializer_list<T> records) {
  for (const T& record : records) push_back(record);
}

template <typename T>
ChunkStore<T>::ChunkStore(ChunkStore&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      size_(std::exchange(other.size_, 0)),
      spill_(std::move(other.spill_)),
      read_back_(std::move(other.read_back_)),
      read_chunk_(std::exchange(other.read_chunk_, SIZE_MAX)) {
  other.chunks_.clear();
}

template <typename T>
ChunkStore<T>& ChunkStore<T>::operator=(ChunkStore&& other) noexcept {
  if (this != &other) {
    Release();
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    size_ = std::exchange(other.size_, 0);
    spill_ = std::move(other.spill_);
    read_back_ = std::move(other.read_back_);
    read_chunk_ = std::exchange(other.read_chunk_, SIZE_MAX);
  }
  return *this;
}

template <typename T>
ChunkStore<T>::~ChunkStore() { Release(); }

template <typename T>
void ChunkStore<T>::Release() {
  if (spill_) {
    // Its full chunks in memory leave the bound.
    std::size_t resident = 0;
    for (std::size_t c = 0; c + 1 < chunks_.size(); ++c)
      if (!chunks_[c].records.empty()) resident += kChunkBytes;
    const std::lock_guard lock(spill_->mutex_);
    spill_->resident_ -= resident;
  }
  chunks_.clear();
  size_ = 0;
  std::vector<T>().swap(read_back_);
  read_chunk_ = SIZE_MAX;
}

template <typename T>
void ChunkStore<T>::StartChunk() {
  if (!chunks_.empty() && spill_) {
    bool spills = false;
    {
      const std::lock_guard lock(spill_->mutex_);
      RecordSpill& spill = *spill_;
      spill.resident_ += kChunkBytes;  // the chunk just filled
      if (spill.resident_ > spill.limit_ && !spill.failed()) {
        if (!spill.file_.is_open() && !spill.file_.Open()) {
          spill.error_ = spill.file_.error();
        } else {
          // All its chunks in memory go to the file, the one just filled too.
          for (const Chunk& chunk : chunks_)
            if (!chunk.records.empty()) spill.resident_ -= kChunkBytes;
          spills = true;
        }
      }
    }
    if (spills) SpillFullChunks();
  }
  chunks_.emplace_back().records.reserve(chunks_.size() == 1 ? chunk_store::kFirstRecords : kChunkRecords);
}

// Without the spill's lock: stores on other threads write theirs meanwhile.
template <typename T>
void ChunkStore<T>::SpillFullChunks() {
  for (Chunk& chunk : chunks_) {
    if (chunk.records.empty()) continue;
    if (std::string why; !spill_->file_.Append(chunk_store::BytesOf(chunk.records), chunk.place, why)) {
      // Kept in memory, the rest too: the conversion is failing anyway.
      const std::lock_guard lock(spill_->mutex_);
      if (!spill_->failed()) spill_->error_ = why;
      for (const Chunk& kept : chunks_)
        if (!kept.records.empty()) spill_->resident_ += kChunkBytes;
      return;
    }
    std::vector<T>().swap(chunk.records);
  }
}

template <typename T>
bool ChunkStore<T>::Load(std::size_t chunk, std::vector<T>& into) const {
  into.resize(kChunkRecords);
  const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(into.data()), kChunkBytes);
  if (std::string why; !spill_->file_.Read(chunks_[chunk].place, bytes, why)) {
    const std::lock_guard lock(spill_->mutex_);
    if (!spill_->failed()) spill_->error_ = why;
    return false;
  }
  return true;
}

template <typename T>
std::span<const T> ChunkStore<T>::RunFrom(std::size_t i, std::size_t last) const {
  const std::size_t chunk = i >> kChunkShift;
  const std::size_t offset = i & (kChunkRecords - 1);
  const std::size_t count = std::min(last - i, kChunkRecords - offset);
  const std::vector<T>& records = chunks_[chunk].records;
  if (!records.empty()) return {records.data() + offset, count};
  ReadThrough(i, read_back_, read_chunk_);
  // Records that could not be read back read as silence, as ReadThrough's do.
  if (read_chunk_ != chunk) read_back_.assign(kChunkRecords, T{});
  return {read_back_.data() + offset, count};
}

template <typename T>
template <typename Mend>
void ChunkStore<T>::Append(const ChunkStore& from, std::size_t first, std::size_t last, Mend mend) {
  for (std::size_t i = first; i < last;) {
    const std::span<const T> run = from.RunFrom(i, last);
    for (std::size_t taken = 0; taken < run.size();) {
      if ((size_ & (kChunkRecords - 1)) == 0) StartChunk();
      std::vector<T>& chunk = chunks_.back().records;
      const std::size_t count = std::min(run.size() - taken, kChunkRecords - (size_ & (kChunkRecords - 1)));
      const std::size_t at = chunk.size();
      chunk.insert(chunk.end(), run.begin() + static_cast<std::ptrdiff_t>(taken),
                   run.begin() + static_cast<std::ptrdiff_t>(taken + count));
      for (std::size_t j = at; j < at + count; ++j) mend(chunk[j]);
      size_ += count;
      taken += count;
    }
    i += run.size();
  }
}

// A voice's records; its stores are those of the records' bound.
using RecordStore = ChunkStore<VoiceRecord>;

}  // namespace korvane::faithful
