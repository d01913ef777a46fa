#!/usr/bin/env bash
# korvane-cli --faithful as a user runs it: what it makes, its options, what it refuses.
#   check_cli.sh KORVANE_CLI FIXTURES
set -u
cli=$1
fixtures=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}
# expect STATUS COMMAND...: runs it and checks its exit status.
expect() {
  local want=$1
  shift
  "$@" >"$scratch/out" 2>"$scratch/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* exited $got, not $want: $(cat "$scratch/err")"
}
first_bytes() { head -c "$2" "$1" | od -An -tx1 | tr -d ' \n'; }

# Arrow Flash: MThd, length 6, format 1, ten tracks (the conductor, FM 1, 2, 4-6, PSG 1-2, the
# noise, FM 3's drums: it plays nothing else), 480 ticks.
expect 0 "$cli" --faithful -o "$scratch/faithful.mid" "$fixtures/arrow-flash.gym"
[ "$(first_bytes "$scratch/faithful.mid" 14)" = 4d546864000000060001000a01e0 ] || fail "not format 1, 10 tracks, 480 ticks"
# Without the option, the classic file: format 0, one track.
expect 0 "$cli" -o "$scratch/classic.mid" "$fixtures/arrow-flash.gym"
[ "$(first_bytes "$scratch/classic.mid" 12)" = 4d5468640000000600000001 ] || fail "the classic file is not format 0 with one track"

# An existing file is kept without -f, replaced with it.
cp "$scratch/faithful.mid" "$scratch/before.mid"
expect 1 "$cli" --faithful -o "$scratch/faithful.mid" "$fixtures/small-log.gym"
cmp -s "$scratch/faithful.mid" "$scratch/before.mid" || fail "the old file was touched"
expect 0 "$cli" --faithful -f --bend-range 24 -o "$scratch/faithful.mid" "$fixtures/small-log.gym"
# RPN 0's data entry on channel 1: B0 06 18, 24 semitones.
od -An -tx1 -v "$scratch/faithful.mid" | tr -d '\n' | grep -q 'b0 06 18' || fail "--bend-range 24 is not in the file"

# Usage errors: a range outside 1-24, the faithful options without --faithful.
for range in 0 25 two; do
  expect 2 "$cli" --faithful --bend-range "$range" -o "$scratch/x.mid" "$fixtures/small-log.gym"
done
expect 2 "$cli" --bend-range 3 -o "$scratch/x.mid" "$fixtures/small-log.gym"
expect 2 "$cli" --patches "$scratch" -o "$scratch/x.mid" "$fixtures/small-log.gym"
[ ! -e "$scratch/x.mid" ] || fail "a usage error wrote a file"

# --tempo: the conductor's tempo event FF 51 03: 100 bpm is 600,000 us (09 27 c0), frames
# 400,000 (06 1a 80); a tempo too slow to hold a tick within 1 ms, or none at all, is refused.
expect 0 "$cli" --faithful -f --tempo 100 -o "$scratch/tempo.mid" "$fixtures/small-log.gym"
od -An -tx1 -v "$scratch/tempo.mid" | tr -d '\n' | grep -q 'ff 51 03 09 27 c0' || fail "--tempo 100 is not in the file"
expect 0 "$cli" --faithful -f --tempo=frames -o "$scratch/tempo.mid" "$fixtures/arrow-flash.gym"
od -An -tx1 -v "$scratch/tempo.mid" | tr -d '\n' | grep -q 'ff 51 03 06 1a 80' || fail "--tempo frames is not in the file"
for tempo in 62 1000 fast "" nan; do
  expect 2 "$cli" --faithful --tempo "$tempo" -o "$scratch/x.mid" "$fixtures/small-log.gym"
done
expect 2 "$cli" --tempo auto -o "$scratch/x.mid" "$fixtures/small-log.gym"
[ ! -e "$scratch/x.mid" ] || fail "a usage error wrote a file"

# --loops: the song loops; written twice over it lasts longer, its intro alone shorter.
expect 0 "$cli" --faithful -f -o "$scratch/once.mid" "$fixtures/genesis-song.vgz"
expect 0 "$cli" --faithful -f --loops 2 -o "$scratch/twice.mid" "$fixtures/genesis-song.vgz"
expect 0 "$cli" --faithful -f --loops=0 -o "$scratch/intro.mid" "$fixtures/genesis-song.vgz"
[ "$(stat -c %s "$scratch/twice.mid")" -gt "$(stat -c %s "$scratch/once.mid")" ] || fail "--loops 2 is no longer"
[ "$(stat -c %s "$scratch/intro.mid")" -lt "$(stat -c %s "$scratch/once.mid")" ] || fail "--loops 0 is no shorter"
for loops in -1 101 two ""; do
  expect 2 "$cli" --faithful --loops "$loops" -o "$scratch/x.mid" "$fixtures/small-log.gym"
done
expect 2 "$cli" --loops 2 -o "$scratch/x.mid" "$fixtures/small-log.gym"
[ ! -e "$scratch/x.mid" ] || fail "a usage error wrote a file"

# --patches: one 42-byte TFI file per distinct patch of the song.
mkdir "$scratch/patches"
expect 0 "$cli" --faithful --patches "$scratch/patches" -o "$scratch/song.mid" "$fixtures/genesis-song.vgz"
count=$(find "$scratch/patches" -name 'genesis-song FM * patch *.tfi' -size 42c | wc -l)
[ "$count" -gt 0 ] && [ "$count" -eq "$(ls "$scratch/patches" | wc -l)" ] || fail "patch files: $(ls "$scratch/patches")"
# -i --faithful: a line per FM patch, Arrow Flash's kick and snare among them, and nothing written.
expect 0 "$cli" -i --faithful "$fixtures/arrow-flash.gym"
grep -qx '  patch 2: FM 3, drum, note 36 (Bass Drum 1)' "$scratch/out" || fail "-i --faithful: $(cat "$scratch/out")"
[ "$(grep -c '^  patch [0-9]*: FM [1-6], ' "$scratch/out")" -eq 6 ] || fail "-i --faithful lists no 6 patches"
# and a line per DAC sample after them: Sonic 1's kick and snare.
expect 0 "$cli" -i --faithful "$fixtures/sonic1.vgm"
grep -qx '  sample 1: place 0, 1358 bytes at 8000 Hz, 96 plays, kick, note 36 (Bass Drum 1)' "$scratch/out" || fail "-i --faithful DAC: $(cat "$scratch/out")"
grep -qx '  sample 2: place 1855, 1343 bytes at 8000 Hz, 74 plays, snare, note 38 (Acoustic Snare)' "$scratch/out" || fail "-i --faithful DAC: $(cat "$scratch/out")"
expect 0 "$cli" -i --faithful --programs order "$fixtures/small-log.gym"
grep -qx '  patch 1: FM 1, piano, program 0 (Acoustic Grand Piano)' "$scratch/out" || fail "--programs order: $(cat "$scratch/out")"
expect 2 "$cli" --faithful --programs loud -o "$scratch/x.mid" "$fixtures/small-log.gym"

# --patch-format: a file a patch in DMP (51 bytes) and Furnace's format, and one bank of each kind.
mkdir "$scratch/formats"
expect 0 "$cli" --faithful --patches "$scratch/formats" --patch-format dmp,fui,opm,wopn -o "$scratch/song.mid" -f \
  "$fixtures/genesis-song.vgz"
[ "$(find "$scratch/formats" -name '*.dmp' -size 51c | wc -l)" -eq "$count" ] || fail "dmp files: $(ls "$scratch/formats")"
[ "$(find "$scratch/formats" -name '*.fui' | wc -l)" -eq "$count" ] || fail "fui files: $(ls "$scratch/formats")"
[ -s "$scratch/formats/genesis-song.opm" ] && [ -s "$scratch/formats/genesis-song.wopn" ] || fail "no banks"
echo "ok"
