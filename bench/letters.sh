#!/usr/bin/env bash
# The letters option "unicode" against the rule of the letters a to z, on the
# corpus of bench/peers.sh (Debian's manuals: mostly English, with the
# accents, symbols and other scripts such manuals hold), in one run: full
# builds of either rule taking turns, swish-e's build of the same folder, and
# whole-process web searches of the kinds of bench/peers.sh on the index of
# either rule (bench/README.md).
#
# Usage: bench/letters.sh [--repeat N] [--runs N] [--timeout S] [--jobs N]
#   --repeat N   full builds of each rule and of swish-e; the median counts (3)
#   --runs N     most hyperfine runs of each search (30; at least 10)
#   --timeout S  seconds one Quorvel run may take (600)
#   --jobs N     parallel compile jobs (default: all processors)
#
# Needs what bench/peers.sh installs (swish-e, hyperfine, time, sqlite3,
# python3 and the manuals); run that once first. Builds Quorvel and CGIQuorvel
# in Release into build-letters; everything else goes below work/letters.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

repeat=3 runs=30 timeout_s=600 jobs=$(nproc)
usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while (($#)); do
  case $1 in
    --repeat) repeat=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --timeout) timeout_s=${2:?}; shift ;;
    --jobs) jobs=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done
for tool in swish-e hyperfine sqlite3 python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run bench/peers.sh once" >&2; exit 1; }
done

work=$top/work/letters
mkdir -p "$work"
exec 9>"$work/.lock"
flock 9

echo "== building Quorvel and CGIQuorvel (Release) into build-letters"
cmake -S "$top" -B "$top/build-letters" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$top/build-letters" --parallel "$jobs" --target Quorvel CGIQuorvel \
  >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 1; }
bin=$top/build-letters/bin

# The corpus of bench/peers.sh, copied the same way.
manuals=(python3.11-doc python-django-doc libboost1.81-doc)
corpus=$work/corpus
if [[ ! -d $corpus ]]; then
  echo "== copying the manuals' .html, .htm and .txt files into $corpus"
  mkdir -p "$corpus"
  dpkg -L "${manuals[@]}" | grep -E '^/usr/share/doc/.+\.(html|htm|txt)(\.gz)?$' | sort -u |
    while IFS= read -r file; do [[ -f $file ]] && printf '%s\n' "${file#/usr/share/doc/}"; done \
    >"$work/corpus.list"
  tar -C /usr/share/doc --dereference -cf - -T "$work/corpus.list" | tar -C "$corpus" -xf -
  find "$corpus" -name '*.gz' -type f -exec gzip -d {} +
fi
corpus_files=$(find "$corpus" -type f | wc -l)
corpus_mb=$(find "$corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')
find "$corpus" -type f -print0 | xargs -0 cat >/dev/null
echo "   corpus: $corpus_files files, $corpus_mb MB"

# measure, median, write_registry, quorvel_run.
source "$top/bench/quorvel_run.sh"
own=http://own.example/ ext=htm,html,txt
quorvel=$bin/Quorvel log=$bin/Quorvel.LOG cgi=$bin/CGIQuorvel
: >"$work/quorvel.out"
loads=()
load_now() { cut -d' ' -f1 /proc/loadavg; }

# use_rule NAME: the runs below use the registry and database of rule NAME
# ("az": no letters option at all; "unicode").
use_rule() {
  registry=$work/$1/registry database=$work/$1/db extra_options=""
  [[ $1 == unicode ]] && extra_options='"letters"="unicode"'
  mkdir -p "$registry" "$database"
}

echo "== Quorvel on an empty folder: start-up, pauses and shutdown"
use_rule az
mkdir -p "$work/empty"
quorvel_run -1 "$work/empty" || { echo "no timing line (see $work/quorvel.out)" >&2; exit 1; }
empty_wall=$wall

declare -A full pairs words
full[az]="" full[unicode]=""
echo "== full builds, table=-1, into a new database, the two rules taking turns, x$repeat"
for ((i = 0; i < repeat; ++i)); do
  for rule in az unicode; do
    use_rule "$rule"
    rm -rf "$database" && mkdir -p "$database"
    loads+=("$(load_now)")
    quorvel_run -1 "$corpus" || echo "   no timing line: the run did not finish (see $work/quorvel.out)"
    own_s=${run_s:-$(awk -v a="$wall" -v b="$empty_wall" 'BEGIN { printf "%.3f", a - b }')}
    full[$rule]+="$own_s "
    echo "   $rule: $own_s s, peak $rss_mb MB"
  done
done
for rule in az unicode; do
  use_rule "$rule"
  pairs[$rule]=$(sqlite3 "$database/Quorvel.mdb" 'SELECT count(*) FROM "index";')
  words[$rule]=$(sqlite3 "$database/Quorvel.mdb" 'SELECT count(*) FROM "words";' 2>/dev/null || echo "?")
done

echo "== swish-e, x$repeat"
mkdir -p "$work/swish"
cat >"$work/swish/swish.conf" <<CONF
IndexDir $corpus
IndexFile $work/swish/index.swish-e
IndexOnly .html .htm .txt
IndexContents HTML* .html .htm
IndexContents TXT* .txt
CONF
swish=()
for ((i = 0; i < repeat; ++i)); do
  rm -f "$work"/swish/index.swish-e*
  loads+=("$(load_now)")
  measure swish-e -c "$work/swish/swish.conf" >"$work/swish/index.out" 2>&1
  swish+=("$wall")
done

# kind|search text: the kinds of bench/peers.sh, and an accented word.
searches=(
  "common word|function"
  "rare word|sunau"
  "two must-words|+socket +timeout"
  "substring inside words|iterat"
  "one-letter word|e"
  "accented word|café"
)
# profile RULE KIND TEXT: a Windows CGI profile of a POST of the search form.
profile() {
  local file=$work/cgi/$1-${2// /-}
  printf '%s\r\n' "[CGI]" "Request Method=POST" "Logical Path=/SEARCH" \
    "Executable Path=/cgi-bin/CGIQuorvel" "Request Protocol=HTTP/1.0" \
    "Server Software=letters-bench" "Content Type=application/x-www-form-urlencoded" \
    "[System]" "Output File=$file.htm" "GMT Offset=0" \
    "[Form Literal]" "dZoeken=$3" >"$file.ini"
  echo "$file.ini"
}
rm -rf "$work/cgi" && mkdir -p "$work/cgi"
declare -A ms listed
for entry in "${searches[@]}"; do
  IFS='|' read -r kind text <<<"$entry"
  az_ini=$(profile az "$kind" "$text") uni_ini=$(profile unicode "$kind" "$text")
  QUORVEL_REGISTRY=$work/az/registry "$cgi" "$az_ini"
  QUORVEL_REGISTRY=$work/unicode/registry "$cgi" "$uni_ini"
  listed[az,$kind]=$(grep -c '<tr><td align=center><A HREF=' "${az_ini%.ini}.htm" || true)
  listed[unicode,$kind]=$(grep -c '<tr><td align=center><A HREF=' "${uni_ini%.ini}.htm" || true)
  loads+=("$(load_now)")
  # hyperfine takes turns between the two, so a change of load touches both.
  hyperfine -N --warmup 3 --min-runs 10 --max-runs "$runs" \
    --prepare "rm -f ${az_ini%.ini}.htm ${uni_ini%.ini}.htm" \
    --export-json "$work/cgi/${kind// /-}.json" \
    -n "a-z" "env QUORVEL_REGISTRY=$work/az/registry $cgi $az_ini" \
    -n "unicode" "env QUORVEL_REGISTRY=$work/unicode/registry $cgi $uni_ini" \
    >"$work/cgi/${kind// /-}.hyperfine" 2>&1 || { cat "$work/cgi/${kind// /-}.hyperfine"; exit 1; }
  ms[az,$kind]=$(median_ms "$work/cgi/${kind// /-}.json" 0 2)
  ms[unicode,$kind]=$(median_ms "$work/cgi/${kind// /-}.json" 1 2)
  echo "== $kind '$text': a-z ${ms[az,$kind]} ms (${listed[az,$kind]} listed)," \
       "unicode ${ms[unicode,$kind]} ms (${listed[unicode,$kind]} listed)"
done

# --- report -----------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
verdict() { awk -v r="$1" -v aim="$2" 'BEGIN { if (r == "n/a") print "-"; else print (r <= aim ? "met" : "MISSED") }'; }
row() { printf '%-36s %9s %9s %7s  %-7s %s\n' "$@"; }
# shellcheck disable=SC2086  # the runs are blank-separated numbers
full_az=$(median ${full[az]}) full_uni=$(median ${full[unicode]})
swish_s=$(median "${swish[@]}")
echo
echo "corpus: $corpus_files files, $corpus_mb MB (the manuals of bench/peers.sh)"
echo "machine: $(nproc) processors; load average (1 min) at each measurement: ${loads[*]};" \
     "now $(cut -d' ' -f1-3 /proc/loadavg); warm page cache; $(date -u '+%F %H:%M UTC')"
echo "a-z: ${pairs[az]} pairs, ${words[az]} spellings; unicode: ${pairs[unicode]} pairs, ${words[unicode]} spellings"
row "work" "unicode" "against" "ratio" "aim" "verdict"
r=$(ratio "$full_uni" "$full_az")
row "full build s, against a-z" "$full_uni" "$full_az" "$r" "<= 1.5" "$(verdict "$r" 1.5)"
row "full build s, against swish-e" "$full_uni" "$swish_s" "$(ratio "$full_uni" "$swish_s")" "" ""
row "full build s, a-z against swish-e" "$full_az" "$swish_s" "$(ratio "$full_az" "$swish_s")" "" ""
for entry in "${searches[@]}"; do
  IFS='|' read -r kind _ <<<"$entry"
  r=$(ratio "${ms[unicode,$kind]}" "${ms[az,$kind]}")
  row "search, $kind, ms" "${ms[unicode,$kind]}" "${ms[az,$kind]}" "$r" "<= 1.2" "$(verdict "$r" 1.2)"
done
echo "runs: unicode ${full[unicode]}; a-z ${full[az]}; swish-e ${swish[*]}"
echo "full build: the run's own time (bench/quorvel_run.sh), median; swish-e's whole process."
echo "searches: hyperfine medians of the whole CGIQuorvel process on a profile; pages in $work/cgi/"
