/*
 * Keeps a growing list of records in chunks of a fixed count and moves full chunks to a temporary
 * file once the stores sharing a spill pass its limit together. StartChunk counts the chunk just
 * filled and, past the limit, has SpillFullChunks write out this store's own. An empty records
 * vector marks a chunk as being in the file, from where ReadBack loads it whole. The resident
 * count and the error are shared, so they change under the spill's lock.
 */
#include "faithful/record_store.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "faithful/song_moments.h"

namespace korvane::faithful {

namespace {

// A voice of a short log holds a few thousand records: its first chunk grows to the full size.
constexpr std::size_t kFirstRecords = 256;

template <typename T>
std::span<const std::uint8_t> BytesOf(const std::vector<T>& records) {
  return {reinterpret_cast<const std::uint8_t*>(records.data()), records.size() * sizeof(T)};
}

}  // namespace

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
    // Must run while spill_ is still the old one, whose count these chunks have to leave.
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
    // The last chunk is left out: StartChunk counts a chunk only when the next one begins.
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
  // Runs before the new chunk exists, so the chunks here are all full and each weighs kChunkBytes.
  if (!chunks_.empty() && spill_) {
    const std::lock_guard lock(spill_->mutex_);
    spill_->resident_ += kChunkBytes;  // the chunk just filled
    if (spill_->resident_ > spill_->limit_) SpillFullChunks();
  }
  // emplace_back comes before the size is read, so 1 means the first chunk.
  chunks_.emplace_back().records.reserve(chunks_.size() == 1 ? kFirstRecords : kChunkRecords);
}

// With the spill's lock held.
template <typename T>
void ChunkStore<T>::SpillFullChunks() {
  RecordSpill& spill = *spill_;
  if (spill.failed()) return;  // kept in memory: the conversion is failing anyway
  if (!spill.file_.is_open() && !spill.file_.Open()) {
    spill.error_ = spill.file_.error();
    return;
  }
  for (Chunk& chunk : chunks_) {
    if (chunk.records.empty()) continue;
    // On failure this chunk and the later ones stay in memory, still counted.
    if (!spill.file_.Append(BytesOf(chunk.records), chunk.place)) {
      spill.error_ = spill.file_.error();
      return;
    }
    // Freed only once written; swapping gives the memory back, where clear() would keep it.
    std::vector<T>().swap(chunk.records);
    spill.resident_ -= kChunkBytes;
  }
}

template <typename T>
T ChunkStore<T>::ReadBack(std::size_t i) const {
  // With 16,384 voice records a chunk, record 40,000 is in chunk 2 at offset 7,232.
  const std::size_t chunk = i >> kChunkShift;
  if (chunk != read_chunk_) {
    read_back_.resize(kChunkRecords);
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(read_back_.data()), kChunkBytes);
    if (std::string why; !spill_->file_.Read(chunks_[chunk].place, bytes, why)) {
      const std::lock_guard lock(spill_->mutex_);
      if (!spill_->failed()) spill_->error_ = why;
      // The failed read may have overwritten part of the buffer, so it must no longer pass for the
      // chunk it held.
      read_chunk_ = SIZE_MAX;
      return T{};
    }
    read_chunk_ = chunk;
  }
  return read_back_[i & (kChunkRecords - 1)];
}

template class ChunkStore<VoiceRecord>;
template class ChunkStore<StoredMoment>;

}  // namespace korvane::faithful
