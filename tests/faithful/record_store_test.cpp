// The voices' records and DAC samples past their memory bound: moved to a temporary file and read back as they were, the files unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conversion/convert_log.h"
#include "faithful/faithful_interpreter.h"
#include "faithful/record_store.h"
#include "faithful/track_builder.h"
#include "logs/read_log.h"
#include "midi/midi_file.h"
#include "test_support.h"

namespace korvane {
namespace {

using faithful::RecordSpill;
using faithful::RecordStore;
using faithful::VoiceRecord;
using testing::Bytes;
using testing::FixturePath;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::SilentStatus;
using testing::WriteBytes;

// The record a store holds at `i` in these tests, each field telling its place and its store.
VoiceRecord Made(std::size_t i, int store) {
  return {.sample = i * 7 + static_cast<std::uint64_t>(store),
          .cents = static_cast<float>(i % 12800),
          .level_db = -static_cast<float>(store),
          .patch = static_cast<std::uint32_t>(i),
          .sounding = i % 3 != 0,
          .strike = i % 5 == 0,
          .drum = static_cast<std::uint8_t>(store)};
}

// A store of `count` made records under `spill`.
RecordStore MadeStore(const std::shared_ptr<RecordSpill>& spill, std::size_t count, int store) {
  RecordStore records(spill);
  for (std::size_t i = 0; i < count; ++i) records.push_back(Made(i, store));
  return records;
}

void ExpectMade(const VoiceRecord& got, std::size_t i, int store) {
  const VoiceRecord want = Made(i, store);
  ASSERT_EQ(got.sample, want.sample) << "store " << store << ", record " << i;
  ASSERT_EQ(got.cents, want.cents);
  ASSERT_EQ(got.level_db, want.level_db);
  ASSERT_EQ(got.patch, want.patch);
  ASSERT_EQ(got.sounding, want.sounding);
  ASSERT_EQ(got.strike, want.strike);
  ASSERT_EQ(got.drum, want.drum);
}

TEST(RecordStore, RecordsPastTheBoundReadBackAsTheyWere) {
  // No memory at all for full chunks: every one of them goes to the file. Stores read in turn,
  // each its own chunk back, and one store back and forth across its chunks.
  auto spill = std::make_shared<RecordSpill>(0);
  constexpr int kStores = 11;
  constexpr std::size_t kRecords = 3 * RecordStore::kChunkRecords + 123;
  std::vector<RecordStore> stores;
  for (int s = 0; s < kStores; ++s) stores.emplace_back(spill);
  for (std::size_t i = 0; i < kRecords; ++i)
    for (int s = 0; s < kStores; ++s) stores[s].push_back(Made(i, s));
  ASSERT_FALSE(spill->failed()) << spill->error();
  for (int s = 0; s < kStores; ++s) {
    ASSERT_EQ(stores[s].size(), kRecords);
    ExpectMade(stores[s].back(), kRecords - 1, s);
  }
  // Forward, one store after another, then all in turn, then backward and at random.
  for (int s = 0; s < kStores; ++s) {
    std::size_t i = 0;
    for (const VoiceRecord& record : stores[s]) ExpectMade(record, i++, s);
  }
  for (std::size_t i = 0; i < kRecords; i += 97)
    for (int s = 0; s < kStores; ++s) ExpectMade(stores[s][i], i, s);
  for (std::size_t i = kRecords; i-- > 0;) ExpectMade(stores[3][i], i, 3);
  std::mt19937 random(7);
  for (int n = 0; n < 20000; ++n) {
    const std::size_t i = random() % kRecords;
    const int s = static_cast<int>(random() % kStores);
    ExpectMade(stores[s][i], i, s);
  }
  // A store moved keeps its records, and the chunk it read back; one made after another is
  // gone reads its own.
  RecordStore moved = std::move(stores[0]);
  ExpectMade(moved[5], 5, 0);
  stores.erase(stores.begin() + 1);
  const RecordStore later = MadeStore(spill, kRecords, 42);
  for (std::size_t i = 0; i < kRecords; i += 1001) ExpectMade(later[i], i, 42);
  EXPECT_FALSE(spill->failed()) << spill->error();
}

TEST(RecordStore, ReadersOnSeveralThreadsReadOneStoreAtOnce) {
  // Its full chunks all in the file: each reader reads them back into a chunk of its own.
  auto spill = std::make_shared<RecordSpill>(0);
  constexpr std::size_t kRecords = 3 * RecordStore::kChunkRecords + 5;
  const RecordStore store = MadeStore(spill, kRecords, 4);
  std::vector<std::size_t> wrong(6);
  {
    std::vector<std::jthread> readers;
    for (std::size_t t = 0; t < wrong.size(); ++t)
      readers.emplace_back([&store, &wrong, t] {
        const RecordStore::Reader reader(store);
        // Each thread from its own place across the chunks, forward, then back.
        const auto check = [&](std::size_t i) {
          const VoiceRecord got = reader[i];
          wrong[t] += got.sample != Made(i, 4).sample || got.patch != Made(i, 4).patch;
        };
        const std::size_t from = t * RecordStore::kChunkRecords / 2;
        for (std::size_t n = 0; n < kRecords; ++n) check((from + n) % kRecords);
        for (std::size_t n = kRecords; n-- > 0;) check(n);
      });
  }
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0u) << "reader " << t;
  EXPECT_FALSE(spill->failed()) << spill->error();
}

TEST(RecordStore, RecordsAppendedFromAnotherStoreComeWithTheirMends) {
  // Both stores' full chunks in the file: runs read back from one, land across the other's.
  auto spill = std::make_shared<RecordSpill>(0);
  constexpr std::size_t kRecords = 2 * RecordStore::kChunkRecords + 77;
  const RecordStore from = MadeStore(spill, kRecords, 1);
  RecordStore into = MadeStore(spill, 100, 2);
  constexpr std::size_t kFirst = 5;
  into.Append(from, kFirst, from.size(), [](VoiceRecord& record) { record.drum = 9; });
  ASSERT_FALSE(spill->failed()) << spill->error();
  ASSERT_EQ(into.size(), 100 + kRecords - kFirst);
  for (std::size_t i = 0; i < 100; ++i) ExpectMade(into[i], i, 2);
  for (std::size_t i = kFirst; i < kRecords; ++i) {
    VoiceRecord record = into[100 + i - kFirst];
    ASSERT_EQ(record.drum, 9) << i;
    record.drum = 1;
    ExpectMade(record, i, 1);
  }
}

// Sets an environment variable for the test's length.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A GYM log of the real log's commands `times` over: a few hundred thousand records a voice.
Bytes LongLog(int times) {
  const Bytes log = ReadBytes(FixturePath("arrow-flash.gym"));
  constexpr std::size_t kHeader = 428;
  Bytes longer(log.begin(), log.begin() + kHeader);
  for (int i = 0; i < times; ++i) longer.insert(longer.end(), log.begin() + kHeader, log.end());
  return longer;
}

// The faithful file's bytes, its records kept within `resident_bytes`; `spilled` tells whether
// any went to the file.
Bytes FaithfulBytes(const Bytes& log_bytes, const std::string& name, int loops, std::size_t resident_bytes, bool& spilled) {
  auto log = LoadLog(log_bytes, name);
  EXPECT_TRUE(log) << name;
  if (!log) return {};
  SilentStatus status;
  faithful::FaithfulInterpreter interpreter(resident_bytes);
  EXPECT_TRUE(DecodeLog(*log, name, interpreter, status)) << name;
  const faithful::VoiceTimeline& timeline = interpreter.Finish();
  auto tracks = faithful::BuildTracks(timeline, log->info, {.loops = loops}, "made");
  spilled = timeline.spill->spilled_bytes() > 0;
  EXPECT_FALSE(timeline.spill->failed()) << timeline.spill->error();
  MemoryOutput output;
  MidiFileWriter file(output, "made.mid");
  EXPECT_TRUE(file.WriteTracks(faithful::kFormat, faithful::kTicksPerQuarter, tracks));
  return output.bytes();
}

TEST(RecordStore, ConversionsWithTheirRecordsInTheFileMakeTheSameFiles) {
  struct Case {
    const char* log;
    Bytes bytes;
    int loops;  // the loop's passes: a store of their own, copied from the log's
  };
  const Case cases[] = {
      {"arrow-flash x8.gym", LongLog(8), 1},
      {"genesis-song.vgz", ReadBytes(FixturePath("genesis-song.vgz")), 30},
      {"sonic1.vgm", ReadBytes(FixturePath("sonic1.vgm")), 100},
      // Its DAC plays, their drums and their passes past a chunk each: in the file too.
      {"sor2.vgm", ReadBytes(FixturePath("sor2.vgm")), 100},
  };
  for (const Case& c : cases) {
    bool spilled = false;
    FaithfulBytes(c.bytes, c.log, 1, faithful::kResidentRecordBytes, spilled);
    EXPECT_FALSE(spilled) << c.log << ": a real log's records fit in memory";
    const Bytes want = FaithfulBytes(c.bytes, c.log, c.loops, SIZE_MAX, spilled);
    EXPECT_FALSE(spilled) << c.log;
    const Bytes got = FaithfulBytes(c.bytes, c.log, c.loops, 0, spilled);
    EXPECT_TRUE(spilled) << c.log;
    EXPECT_EQ(got, want) << c.log << ", " << c.loops << " loops";
    EXPECT_GT(want.size(), 10000u) << c.log;
  }
}

TEST(RecordStore, NoTemporaryFileFailsTheConversionAndKeepsTheOldOutput) {
  ScratchFolder folder;
  const std::string missing = (folder / "no-such-folder").string();
  ScopedEnvironment tmpdir("TMPDIR", missing);
  const auto output = folder / "song.mid";
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(output, old);
  FaithfulOptions options;
  options.resident_record_bytes = 0;
  SilentStatus status;
  const std::string log = "long.gym";
  const Bytes bytes = LongLog(8);
  auto converted = ConvertLog({bytes, log}, MidiTarget::File(output.string()), {.faithful = options}, status);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().file, log);
  EXPECT_EQ(converted.error().cause, "no temporary file could be made in " + missing + ": no such file or folder");
  EXPECT_EQ(ReadBytes(output), old);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"song.mid"}));
}

}  // namespace
}  // namespace korvane
