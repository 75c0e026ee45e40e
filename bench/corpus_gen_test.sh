#!/usr/bin/env bash
# Checks of the benchmark tools, run by CTest:
#   corpus_gen_test.sh corpus CORPUS_GEN CUT_FLOOR   same seed, same files
#   corpus_gen_test.sh floor  CORPUS_GEN CUT_FLOOR   the floor counts as the index does
set -euo pipefail
mode=$1 gen=$2 floor=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
tree_bytes() { find "$1" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
# Names and contents of every file, in a fixed order.
tree_digest() { (cd "$1" && find . -type f | LC_ALL=C sort | while read -r f; do
  printf '%s\n' "$f"; cat "$f"; done | sha256sum | cut -d' ' -f1); }

case $mode in
corpus)
  "$gen" --out "$scratch/a" --seed 7 --files 120 --bytes 400000 >"$scratch/a.out"
  "$gen" --out "$scratch/b" --seed 7 --files 120 --bytes 400000 >"$scratch/b.out"
  "$gen" --out "$scratch/c" --seed 8 --files 120 --bytes 400000 >/dev/null
  diff -r "$scratch/a" "$scratch/b" >/dev/null || fail "seed 7 gave two different corpora"
  cmp -s "$scratch/a.out" "$scratch/b.out" || fail "seed 7 gave two different summaries"
  ! diff -rq "$scratch/a" "$scratch/c" >/dev/null || fail "seeds 7 and 8 gave the same corpus"

  # The bytes are pinned, so a corpus made on another machine, or by another
  # build, is the one measured here. A deliberate change of the generator
  # changes this digest; figures from before it are then not comparable.
  [[ $(tree_digest "$scratch/a") == 8bc1a67d48e7784fda3113f8d5b5889814463e6450beaeb5a70b7250fef2a663 ]] ||
    fail "seed 7 no longer gives the pinned corpus"

  summary=$(cat "$scratch/a.out")
  [[ $(find "$scratch/a" -type f | wc -l) -eq 120 ]] || fail "not 120 files: $summary"
  [[ $(tree_bytes "$scratch/a") -eq 400000 ]] || fail "not 400000 bytes: $summary"
  [[ $(field bytes "$summary") -eq 400000 ]] || fail "summary bytes wrong: $summary"
  [[ $(field long_lines "$summary") -ge 2 ]] || fail "no long lines: $summary"
  [[ $(field external_link_lines "$summary") -ge 1 ]] || fail "no external links: $summary"
  [[ $(field own_link_lines "$summary") -ge 1 ]] || fail "no own-site links: $summary"
  [[ $(find "$scratch/a" -mindepth 2 -type f | wc -l) -ge 1 ]] || fail "no nested folders"

  # A folder that is not empty is refused and left as it was.
  before=$(tree_digest "$scratch/a")
  if "$gen" --out "$scratch/a" --seed 9 --files 5 --bytes 1000 2>"$scratch/err"; then
    fail "wrote into a folder that was not empty"
  fi
  grep -q "not empty" "$scratch/err" || fail "no clear message: $(cat "$scratch/err")"
  [[ $(tree_digest "$scratch/a") == "$before" ]] || fail "the refused run changed the folder"

  # The floor reads the same figures from two copies of one corpus.
  one=$("$floor" --ext htm,html,txt --http http://own.example/ "$scratch/a" | sed 's/ seconds=.*//')
  two=$("$floor" --ext htm,html,txt --http http://own.example/ "$scratch/b" | sed 's/ seconds=.*//')
  [[ "$one" == "$two" ]] || fail "floor differs on equal corpora: $one / $two"
  ;;
floor)
  d=$scratch/site
  mkdir -p "$d/sub" "$d/deeper.txt.d/x"
  printf 'Hello, world; HELLO 42times\n' >"$d/a.txt"
  printf 'an is a the\r\nThe THE tHe\rcat' >"$d/b.htm"
  printf 'see http://other.example/x for more words\nown http://own.example/page own here\n' >"$d/c.html"
  printf 'ignored words\n' >"$d/d.gif"
  printf 'Hello hello\n' >"$d/sub/e.TXT"
  printf 'README words\n' >"$d/noext"
  printf 'httpish stuff\nkept line\n' >"$d/f.txt"
  # A dot in a folder name counts: "txt.d/x/g.bin" starts with "txt".
  printf 'folder dot rule\n' >"$d/deeper.txt.d/x/g.bin"
  # A link back up would loop for ever if it were followed.
  ln -s .. "$d/sub/loop"

  check() {
    local want=$1; shift
    local got
    got=$("$floor" "$@" "$d" | sed 's/ seconds=.*//')
    [[ "$got" == "$want" ]] || fail "cut_floor $*: got '$got', want '$want'"
  }
  # a 3 (hello world times), b 2 (the cat), c 5 (own http example page here;
  # its first line is a link line), e 1, f 2 (its first line holds "http"),
  # g 3; d.gif and noext are not read.
  check "files=8 documents=6 bytes=187 pairs=16 link_lines=2" \
        --ext htm,html,txt --http http://own.example/
  # Without an own address no line is a link line.
  check "files=8 documents=6 bytes=187 pairs=23 link_lines=0" --ext htm,html,txt
  # Without a list every file is read.
  check "files=8 documents=8 bytes=214 pairs=27 link_lines=0"

  "$floor" --ext txt --pairs "$scratch/pairs" "$d" >/dev/null
  LC_ALL=C sort "$scratch/pairs" >"$scratch/sorted"
  printf '%s\n' "$d/a.txt	hello" "$d/a.txt	times" "$d/a.txt	world" \
    "$d/deeper.txt.d/x/g.bin	dot" "$d/deeper.txt.d/x/g.bin	folder" "$d/deeper.txt.d/x/g.bin	rule" \
    "$d/f.txt	httpish" "$d/f.txt	kept" "$d/f.txt	line" "$d/f.txt	stuff" \
    "$d/sub/e.TXT	hello" | LC_ALL=C sort >"$scratch/want"
  diff "$scratch/want" "$scratch/sorted" || fail "pair list differs"

  # A run of letters longer than the index stores (255) is no word, and the
  # words beside it are cut as usual: 3 pairs, the 255 y's among them.
  long=$scratch/long
  mkdir -p "$long"
  { printf 'x%.0s' {1..300}; printf ' garden\n'; printf 'y%.0s' {1..255}; printf ' table\n'; } >"$long/l.txt"
  got=$("$floor" --pairs "$scratch/long.pairs" "$long" | sed 's/ seconds=.*//')
  [[ "$got" == "files=1 documents=1 bytes=570 pairs=3 link_lines=0" ]] ||
    fail "cut_floor on 300 and 255 letters: got '$got'"
  grep -q "	$(printf 'y%.0s' {1..255})\$" "$scratch/long.pairs" || fail "the 255-letter word is missing"
  ! grep -q "	xxx" "$scratch/long.pairs" || fail "a 300-letter run was counted"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok"
