#include "faithful/record_store.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace korvane::faithful {

namespace {

// A voice of a short log holds a few thousand records: its first chunk grows to the full size.
constexpr std::size_t kFirstRecords = 256;

std::span<const std::uint8_t> BytesOf(const std::vector<VoiceRecord>& records) {
  return {reinterpret_cast<const std::uint8_t*>(records.data()), records.size() * sizeof(VoiceRecord)};
}

}  // namespace

RecordStore::RecordStore(std::shared_ptr<RecordSpill> spill) : spill_(std::move(spill)) {
  if (spill_) id_ = ++spill_->stores_;
}

RecordStore::RecordStore(std::initializer_list<VoiceRecord> records) {
  for (const VoiceRecord& record : records) push_back(record);
}

RecordStore::RecordStore(RecordStore&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      size_(std::exchange(other.size_, 0)),
      spill_(std::move(other.spill_)),
      id_(std::exchange(other.id_, 0)) {
  other.chunks_.clear();
}

RecordStore& RecordStore::operator=(RecordStore&& other) noexcept {
  if (this != &other) {
    Release();
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    size_ = std::exchange(other.size_, 0);
    spill_ = std::move(other.spill_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

RecordStore::~RecordStore() { Release(); }

void RecordStore::Release() {
  if (spill_) {
    // Its full chunks in memory leave the bound; the ones read back leave the cache.
    for (std::size_t c = 0; c + 1 < chunks_.size(); ++c)
      if (!chunks_[c].records.empty()) spill_->resident_ -= kChunkBytes;
    for (RecordSpill::Cached& cached : spill_->cache_)
      if (cached.store == id_) cached.store = 0;
  }
  chunks_.clear();
  size_ = 0;
}

void RecordStore::StartChunk() {
  if (!chunks_.empty() && spill_) {
    spill_->resident_ += kChunkBytes;  // the chunk just filled
    if (spill_->resident_ > spill_->limit_) SpillFullChunks();
  }
  chunks_.emplace_back().records.reserve(chunks_.size() == 1 ? kFirstRecords : kChunkRecords);
}

void RecordStore::SpillFullChunks() {
  RecordSpill& spill = *spill_;
  if (spill.failed()) return;  // kept in memory: the conversion is failing anyway
  if (!spill.file_.is_open() && !spill.file_.Open()) {
    spill.error_ = spill.file_.error();
    return;
  }
  for (Chunk& chunk : chunks_) {
    if (chunk.records.empty()) continue;
    if (!spill.file_.Append(BytesOf(chunk.records), chunk.place)) {
      spill.error_ = spill.file_.error();
      return;
    }
    std::vector<VoiceRecord>().swap(chunk.records);
    spill.resident_ -= kChunkBytes;
  }
}

VoiceRecord RecordStore::ReadBack(std::size_t i) const {
  RecordSpill& spill = *spill_;
  const std::size_t chunk = i >> kChunkShift;
  const std::size_t at = i & (kChunkRecords - 1);
  ++spill.reads_;
  if (RecordSpill::Cached& last = spill.cache_[last_read_]; last.store == id_ && last.chunk == chunk) {
    last.used = spill.reads_;
    return last.records[at];
  }
  RecordSpill::Cached* oldest = &spill.cache_[0];
  for (RecordSpill::Cached& cached : spill.cache_) {
    if (cached.store == id_ && cached.chunk == chunk) {
      cached.used = spill.reads_;
      last_read_ = static_cast<std::size_t>(&cached - spill.cache_.data());
      return cached.records[at];
    }
    if (cached.used < oldest->used) oldest = &cached;
  }
  oldest->store = 0;
  oldest->records.resize(kChunkRecords);
  const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(oldest->records.data()), kChunkBytes);
  if (!spill.file_.Read(chunks_[chunk].place, bytes)) {
    if (!spill.failed()) spill.error_ = spill.file_.error();
    return VoiceRecord{};
  }
  oldest->store = id_;
  oldest->chunk = chunk;
  oldest->used = spill.reads_;
  last_read_ = static_cast<std::size_t>(oldest - spill.cache_.data());
  return oldest->records[at];
}

}  // namespace korvane::faithful
