#!/usr/bin/env bash
# Installs what is missing, builds, and indexes the bundled example site
# (examples/site) with a fresh set of options and a fresh index database under
# work/ (git-ignored), as the site's administrator would start Quorvel. The
# run is on screen when there is a display, offscreen otherwise. Then two
# searches go through the web search, CGIQuorvel, as a web server would start
# it, and the command that serves the search form is printed.
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD

scripts/install-deps.sh build
scripts/build.sh build

work=$top/work
site=$top/examples/site/
program=$top/build/bin/Quorvel
log=$top/build/bin/Quorvel.LOG
# Only what this script makes is removed: other tools keep folders under work/.
rm -rf "$work/registry" "$work/Quorvel.mdb" "$work/Quorvel.mdb-wal" "$work/Quorvel.mdb-shm"
mkdir -p "$work/registry"
export QUORVEL_REGISTRY=$work/registry

# A REG_SZ text in the registry export format: \ and " escaped.
reg_text() { printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')"; }

# The options of the example site; $1 is the extension list.
write_options() {
  {
    echo 'REGEDIT4'
    echo
    echo '[HKEY_CURRENT_USER\Software\TORVAK\Quorvel\options]'
    echo "\"database\"=$(reg_text "$work/")"
    echo "\"text\"=$(reg_text "$site")"
    echo "\"http\"=$(reg_text "http://www.quorvel.example/")"
    echo "\"goahead\"=$(reg_text "$1")"
    echo "\"nofiles\"=$(reg_text "result.htm,draft.htm")"
    echo "\"subdir\"=$(reg_text "-1")"
    echo "\"html\"=$(reg_text "0")"
    echo "\"table\"=$(reg_text "0")"
  } > "$work/registry/HKEY_CURRENT_USER.reg"
}

# 1. Quorvel creates its index database when it starts and finds none. This
#    first start lists no extensions, so it reads nothing; it runs offscreen,
#    where its two notices about the new database go to standard error.
echo "== creating the index database in $work"
write_options ""
env -u DISPLAY -u WAYLAND_DISPLAY "$program"

# 2. The ignore list: markup names and common words that a search never needs.
sqlite3 "$work/Quorvel.mdb" \
  "INSERT INTO verbodenwoord (noway) VALUES
     ('html'),('head'),('title'),('body'),('bgcolor'),('ffffff'),('href'),('http'),
     ('www'),('example'),('nbsp'),('table'),('the'),('and'),('for');"

# 3. The indexing run itself: Quorvel waits five seconds, indexes, shows and
#    logs the timing line, writes the options back, waits five seconds, ends.
echo "== indexing $site"
write_options "htm,html,txt"
"$program"

echo
echo "Timing:      $(grep 'Time slipped away' "$log" | tail -n 1 | cut -f 2- | tr -d '\r')"
echo "Index rows:  $(sqlite3 "$work/Quorvel.mdb" 'SELECT count(*) FROM "index";')"
echo "Documents:   $(sqlite3 "$work/Quorvel.mdb" 'SELECT count(*) FROM inhoud;')"
echo "Index:       $work/Quorvel.mdb"
echo "Log:         $log"
echo "Options:     $work/registry/HKEY_CURRENT_USER.reg"

# 4. The web search, started as a web server starts a CGI program: the request
#    in the environment, the form's fields on standard input, the page on
#    standard output. Prints the documents the result page links in its table.
form_field() {  # $1 -> the text as a browser sends it in a form body
  local text=$1 out='' c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      [a-zA-Z0-9.~_-]) out+=$c ;;
      ' ') out+='+' ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}
web_search() {  # $1: the search text
  local body
  body="dZoeken=$(form_field "$1")"
  printf '%s' "$body" |
    env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=POST \
      PATH_INFO=/search SCRIPT_NAME=/cgi-bin/CGIQuorvel SERVER_SOFTWARE=run.sh \
      CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} \
      QUORVEL_REGISTRY="$QUORVEL_REGISTRY" "$top/build/bin/CGIQuorvel" |
    grep -o '<td align=center><A HREF="[^"]*">' |
    sed -e 's/^.*<A HREF="//' -e 's/">$//' -e 's/^/    /' ||
    echo "    (no document)"
}
echo
echo "== the web search (build/bin/CGIQuorvel)"
echo "garden            (every document with a word that holds \"garden\"):"
web_search "garden"
echo "garden -compost   (those of them without a word that holds \"compost\"):"
web_search "garden -compost"

echo
echo "Serve the search form on http://127.0.0.1:8080/cgi-bin/CGIQuorvel/search"
echo "(lighttpd in the foreground, Ctrl-C stops it) with:"
echo
echo "    scripts/serve.sh"
