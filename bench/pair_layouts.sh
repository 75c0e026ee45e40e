#!/usr/bin/env bash
# What other layouts of the pairs would make of an index file: its size per
# pair, and what the reads of the searches and the writer's inserts cost in
# each, measured with the sqlite3 shell on copies of a file a run made.
#
#   bench/pair_layouts.sh [--index FILE] [--swish FILE...] [--repeat N]
#
# --index   an index a full run made (default: work/peers/now/db/Quorvel.mdb,
#           the one bench/peers.sh leaves)
# --swish   swish-e's index files of the same folder, for the size ratio
#           (default: work/peers/swish/index.swish-e*)
# --repeat  runs of each timed read; the median counts (default 5)
# --no-insert  sizes and reads only
# --only    the variants named (a comma list; today always runs first)
# --work    the folder of the copies (default work/pair_layouts)
#
# Every variant is a copy of the index whose table "pairs" is made again in
# that variant's shape (the view "index" and the triggers on the pairs are
# dropped from the copies: they hold no rows), then VACUUMed, so every size
# is that of a file without free pages. Reads are the crosstab's statements
# in the variant's terms; the insert is the pairs of every document, one
# transaction per document (WAL, synchronous NORMAL, as a run writes), into
# an empty table of the variant with its indexes in place. Work files go to
# work/pair_layouts/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
index=$top/work/peers/now/db/Quorvel.mdb
swish=()
repeat=5
inserts=1
only=""
work=$top/work/pair_layouts
while (($#)); do
  case $1 in
    --index) index=$2; shift 2 ;;
    --swish) shift; while (($#)) && [[ $1 != --* ]]; do swish+=("$1"); shift; done ;;
    --repeat) repeat=$2; shift 2 ;;
    --no-insert) inserts=0; shift ;;
    --work) work=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
((${#swish[@]})) || swish=("$top"/work/peers/swish/index.swish-e*)
[[ -f $index ]] || { echo "no index file $index (run bench/peers.sh or give --index)" >&2; exit 1; }
rm -rf "$work"; mkdir -p "$work"
base=$work/base.mdb
sqlite3 "$index" ".backup '$base'"
sqlite3 "$base" "PRAGMA journal_mode = DELETE;" >/dev/null

pairs=$(sqlite3 "$base" "SELECT count(*) FROM pairs")
documents=$(sqlite3 "$base" "SELECT count(*) FROM documents")
as_built=$(stat -c %s "$index")
swish_bytes=0
for f in "${swish[@]}"; do [[ -f $f ]] && swish_bytes=$((swish_bytes + $(stat -c %s "$f"))); done
common=$(sqlite3 "$base" "SELECT number FROM words ORDER BY uses DESC LIMIT 1")
rare=$(sqlite3 "$base" "SELECT number FROM words WHERE uses BETWEEN 20 AND 40 ORDER BY number LIMIT 1")
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The shapes. MAKE creates the empty table (and its indexes), FILL its rows
# from table "old" of the copy (a document's rows: append WHERE of the pair
# range), DOC is the document of a row, BYDOC the condition that reads the
# rows of document d.number, EXTRA what else is made from "old" (a list of
# the words of each document), EXTRA_DOC its row for one document.
declare -A make fill doc bydoc extra extra_doc note
varint_len="(CASE WHEN word < 128 THEN 1 WHEN word < 16384 THEN 2 WHEN word < 2097152 THEN 3 ELSE 4 END)"
forward_make='CREATE TABLE "words_of"(document INTEGER PRIMARY KEY, words BLOB NOT NULL);'
forward_fill="INSERT INTO \"words_of\" SELECT pair >> 32, zeroblob(sum($varint_len)) FROM old WHERE 1"
forward_group=" GROUP BY pair >> 32"

v=today
make[$v]='CREATE TABLE pairs(pair INTEGER PRIMARY KEY, word INTEGER, woordID INTEGER); CREATE INDEX "pairs.word" ON pairs(word);'
fill[$v]='INSERT INTO pairs SELECT pair, word, woordID FROM old WHERE 1'
doc[$v]='pair >> 32' bydoc[$v]='pair BETWEEN d.number << 32 AND (d.number << 32) + 4294967295'
note[$v]='rowid table by pair number + index (word, pair): the layout of today'

v=no_woordID
make[$v]='CREATE TABLE pairs(pair INTEGER PRIMARY KEY, word INTEGER); CREATE INDEX "pairs.word" ON pairs(word);'
fill[$v]='INSERT INTO pairs SELECT pair, word FROM old WHERE 1'
doc[$v]=${doc[today]} bydoc[$v]=${bydoc[today]}
note[$v]='today without the column woordID (all Null)'

v=dense18
make[$v]=${make[no_woordID]}
fill[$v]='INSERT INTO pairs SELECT ((pair >> 32) << 18) + (pair & 262143), word FROM old WHERE 1'
doc[$v]='pair >> 18' bydoc[$v]='pair BETWEEN d.number << 18 AND (d.number << 18) + 262143'
note[$v]='no woordID, pair = document * 2^18 + place (this corpus only: places < 2^18)'

v=wr_word_pair+pair
make[$v]='CREATE TABLE pairs(word INTEGER, pair INTEGER, woordID INTEGER, PRIMARY KEY(word, pair)) WITHOUT ROWID; CREATE INDEX "pairs.pair" ON pairs(pair);'
fill[$v]='INSERT INTO pairs SELECT word, pair, woordID FROM old WHERE 1'
doc[$v]=${doc[today]} bydoc[$v]=${bydoc[today]}
note[$v]='WITHOUT ROWID key (word, pair) + index (pair, word)'

v=wr_pair+word
make[$v]='CREATE TABLE pairs(pair INTEGER PRIMARY KEY, word INTEGER, woordID INTEGER) WITHOUT ROWID; CREATE INDEX "pairs.word" ON pairs(word);'
fill[$v]='INSERT INTO pairs SELECT pair, word, woordID FROM old WHERE 1'
doc[$v]=${doc[today]} bydoc[$v]=${bydoc[today]}
note[$v]='WITHOUT ROWID key (pair) + index (word, pair)'

v=wr_word_pair
make[$v]='CREATE TABLE pairs(word INTEGER, pair INTEGER, PRIMARY KEY(word, pair)) WITHOUT ROWID;'
fill[$v]='INSERT INTO pairs SELECT word, pair FROM old WHERE 1'
doc[$v]=${doc[today]} bydoc[$v]='SCAN' 
note[$v]='WITHOUT ROWID key (word, pair) alone: a document'"'"'s rows by a scan'

v=wr_word_pair+list
make[$v]="${make[wr_word_pair]} $forward_make"
fill[$v]=${fill[wr_word_pair]}
extra[$v]=$forward_fill extra_doc[$v]=$forward_group
doc[$v]=${doc[today]} bydoc[$v]='WORDLIST'
note[$v]='WITHOUT ROWID key (word, pair) + one row per document: its word numbers as varints'

v=wr_word_doc
make[$v]='CREATE TABLE pairs(word INTEGER, document INTEGER, PRIMARY KEY(word, document)) WITHOUT ROWID;'
fill[$v]='INSERT INTO pairs SELECT word, pair >> 32 FROM old WHERE 1'
doc[$v]='document' bydoc[$v]='SCAN'
note[$v]='WITHOUT ROWID key (word, document) alone, no pair number'

v=wr_word_doc+list
make[$v]="${make[wr_word_doc]} $forward_make"
fill[$v]=${fill[wr_word_doc]}
extra[$v]=$forward_fill extra_doc[$v]=$forward_group
doc[$v]='document' bydoc[$v]='WORDLIST'
note[$v]='WITHOUT ROWID key (word, document) + one row per document: its word numbers as varints'

v=wr_word_doc_place+list
make[$v]="CREATE TABLE pairs(word INTEGER, document INTEGER, place INTEGER, PRIMARY KEY(word, document, place)) WITHOUT ROWID; $forward_make"
fill[$v]='INSERT INTO pairs SELECT word, pair >> 32, pair & 4294967295 FROM old WHERE 1'
extra[$v]=$forward_fill extra_doc[$v]=$forward_group
doc[$v]='document' bydoc[$v]='WORDLIST'
note[$v]='WITHOUT ROWID key (word, document, place): the pair number in two small parts + the lists'

variants=(today no_woordID dense18 wr_word_pair+pair wr_pair+word wr_word_pair wr_word_pair+list
          wr_word_doc_place+list wr_word_doc wr_word_doc+list)

# strip FILE: drops what refers to the pairs and renames them "old".
strip() {
  sqlite3 "$1" <<'EOF' >/dev/null
PRAGMA journal_mode = DELETE;
DROP VIEW IF EXISTS "index"; DROP VIEW IF EXISTS "index_rows";
DROP TRIGGER IF EXISTS pairs_count_insert; DROP TRIGGER IF EXISTS pairs_count_delete;
DROP TRIGGER IF EXISTS pairs_count_update;
DROP INDEX IF EXISTS "pairs.word"; DROP INDEX IF EXISTS "pairs.document";
ALTER TABLE pairs RENAME TO old;
EOF
}

# build VARIANT PAGE_SIZE: the variant's file; prints its size.
build() {
  local v=$1 page=$2 file=$work/$1-$2.mdb
  cp "$base" "$file"
  strip "$file"
  sqlite3 "$file" "PRAGMA page_size = $page; ${make[$v]} ${fill[$v]} ORDER BY pair;
    ${extra[$v]:+${extra[$v]}${extra_doc[$v]};} DROP TABLE old; VACUUM;" >/dev/null
  stat -c %s "$file"
}

# timed FILE SQL: median over $repeat runs of the real seconds of SQL's
# statements (one a line), summed.
timed() {
  local runs=() i t
  for ((i = 0; i < repeat; ++i)); do
    t=$(printf '.timer on\n%s\n' "$2" | sqlite3 "$1" 2>&1 | sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p' | awk '{ s += $1 } END { print s }')
    runs+=("$t")
  done
  median "${runs[@]}"
}

# reads VARIANT FILE: the common word x100, one letter (LIKE '%e%') x3, a
# rare word x10,000, every document's rows x3. Each repetition looks the word
# up again (i * 0 is not folded into a constant).
reads() {
  local v=$1 f=$2 d=${doc[$1]} walk
  local times="WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i <"
  c_s=$(timed "$f" "$times 100) SELECT count(*), sum($d) FROM r, pairs WHERE word = $common + i * 0;")
  e_s=$(timed "$f" "$times 3) SELECT count(*), sum($d) FROM r, words AS w, pairs WHERE w.woord LIKE '%e%' AND word = w.number + i * 0;")
  r_s=$(timed "$f" "$times 10000) SELECT count(*), sum($d) FROM r, pairs WHERE word = $rare + i * 0;")
  if [[ ${bydoc[$v]} == SCAN ]]; then
    # No way to a document's rows: one pass over all of them, grouped.
    walk="SELECT count(*), sum(s) FROM (SELECT $d, sum(word) AS s FROM pairs GROUP BY $d);"
    walk="$walk"$'\n'"$walk"$'\n'"$walk"
  elif [[ ${bydoc[$v]} == WORDLIST ]]; then
    walk="$times 3) SELECT count(*), sum(length(w.words)) FROM r, documents AS d JOIN words_of AS w ON w.document = d.number + i * 0;"
  else
    walk="$times 3) SELECT count(*), sum(word) FROM r, documents AS d JOIN pairs AS p ON p.${bydoc[$v]//d.number/(d.number + i * 0)};"
  fi
  w_s=$(timed "$f" "$walk")
}

# insert VARIANT: s to add every document's pairs, one transaction each.
insert() {
  local v=$1 file=$work/insert-$1.mdb script=$work/insert-$1.sql
  rm -f "$file" "$file"-wal "$file"-shm
  sqlite3 "$file" "PRAGMA journal_mode = WAL; ${make[$v]}" >/dev/null
  {
    echo "PRAGMA synchronous = NORMAL; ATTACH '$work/source.mdb' AS src;"
    echo "CREATE TEMP VIEW old AS SELECT * FROM src.old;"
    sqlite3 "$work/source.mdb" "SELECT DISTINCT pair >> 32 FROM old ORDER BY 1" | while read -r n; do
      local range="pair BETWEEN $n << 32 AND ($n << 32) + 4294967295"
      echo "BEGIN; ${fill[$v]} AND $range ORDER BY pair;"
      [[ -z ${extra[$v]:-} ]] || echo "${extra[$v]} AND $range${extra_doc[$v]};"
      echo "COMMIT;"
    done
  } >"$script"
  local t0 t1
  t0=$(date +%s%N)
  sqlite3 "$file" <"$script" >/dev/null
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}

echo "index: $index, $pairs pairs, $documents documents, $as_built bytes as built" \
     "($(awk -v b="$as_built" -v p="$pairs" 'BEGIN { printf "%.1f", b / p }') a pair)"
echo "swish-e: $swish_bytes bytes ($(awk -v b="$swish_bytes" -v p="$pairs" 'BEGIN { printf "%.1f", b / p }') a pair)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== what the file holds (dbstat), today's layout as built"
sqlite3 -separator ' ' "$base" "SELECT name, SUM(pgsize), printf('%.2f', SUM(pgsize) * 1.0 / $pairs)
  FROM dbstat GROUP BY name ORDER BY 2 DESC" | awk '{ printf "   %-30s %10d bytes  %6s a pair\n", $1, $2, $3 }'

cp "$base" "$work/source.mdb"; strip "$work/source.mdb"

echo
printf '%-20s %5s %10s %7s %6s %7s %7s %7s %7s %7s\n' variant page bytes B/pair xswish \
  common e rare walk insert
declare -A ref
for v in "${variants[@]}"; do
  [[ -z $only || $v == today || ,$only, == *,$v,* ]] || continue
  for page in 4096 1024 8192 16384; do
    [[ $page == 4096 || $v == today || $v == wr_word_pair+list ]] || continue
    bytes=$(build "$v" "$page")
    reads "$v" "$work/$v-$page.mdb"
    ins=""
    [[ $page != 4096 || $inserts == 0 ]] || ins=$(insert "$v")
    if [[ $v == today && $page == 4096 ]]; then
      ref[c]=$c_s ref[e]=$e_s ref[r]=$r_s ref[w]=$w_s ref[i]=$ins
      echo "   today, 4096: common x100 $c_s s, e x3 $e_s s, rare x10000 $r_s s, walk x3 $w_s s, insert $ins s" \
           "($(awk -v s="$ins" -v p="$pairs" 'BEGIN { if (s != "") printf "%.2f", s * 1e6 / p }') us a pair)"
    fi
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }
    printf '%-20s %5s %10s %7.1f %6.2f %7s %7s %7s %7s %7s\n' "$v" "$page" "$bytes" \
      "$(awk -v b="$bytes" -v p="$pairs" 'BEGIN { print b / p }')" \
      "$(awk -v b="$bytes" -v s="$swish_bytes" 'BEGIN { print (s ? b / s : 0) }')" \
      "$(ratio "$c_s" "${ref[c]}")" "$(ratio "$e_s" "${ref[e]}")" "$(ratio "$r_s" "${ref[r]}")" \
      "$(ratio "$w_s" "${ref[w]}")" "$(ratio "$ins" "${ref[i]}")"
    rm -f "$work/$v-$page.mdb"
  done
done
echo
for v in "${variants[@]}"; do printf '   %-20s %s\n' "$v" "${note[$v]}"; done
echo "   (ratios against today at 4096; walk = every document's rows read by document;"
echo "    insert = every document's pairs, one transaction each, no count triggers)"
