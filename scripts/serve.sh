#!/usr/bin/env bash
# Serves the search form of the example that ./run.sh indexed, on 127.0.0.1:
# lighttpd in the foreground with a configuration generated into work/serve/,
# CGIQuorvel from build/bin, and the example site itself, so that the result
# links open its documents. Ctrl-C stops it.
# Usage: scripts/serve.sh [PORT]     (default 8080)
# QUORVEL_SERVE_SITE names another site folder to serve in place of the
# example (the folder of the `text` option of the index in work/).
#
# Started as root, lighttpd and the web search run under the web server's
# account (www-data, else nobody), which may only read the index and the
# options: as a web server runs them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8080}
cgi=$top/build/bin/CGIQuorvel
index=$top/work/Quorvel.mdb
options=$top/work/registry/HKEY_CURRENT_USER.reg
site=${QUORVEL_SERVE_SITE:-$top/examples/site}
if [[ ! -x $cgi || ! -f $index || ! -f $options ]]; then
  echo "serve.sh: nothing to serve yet; ./run.sh builds the programs and indexes the example" >&2
  exit 1
fi
"$top/scripts/install-deps.sh" serve

serve=$top/work/serve
mkdir -p "$serve/registry"
chmod 755 "$serve" "$serve/registry"
# The example's options, with the site's address pointing at this server, so
# the result page links the documents served here.
sed -e "s|^\"http\"=.*|\"http\"=\"http://127.0.0.1:$port/\"|" "$options" \
  > "$serve/registry/HKEY_CURRENT_USER.reg"
chmod 644 "$serve/registry/HKEY_CURRENT_USER.reg"

account=()
if [[ $(id -u) -eq 0 ]]; then
  for user in www-data nobody; do
    if id "$user" >/dev/null 2>&1; then
      group=$(id -gn "$user")
      account=("server.username = \"$user\"" "server.groupname = \"$group\"")
      break
    fi
  done
  user=${user:-root}
  for needed in "$cgi" "$index" "$serve/registry/HKEY_CURRENT_USER.reg" "$site"; do
    if ! runuser -u "$user" -- test -r "$needed"; then
      echo "serve.sh: the account $user cannot read $needed; it needs read access to it" \
           "and search access (x) to every folder above it" >&2
      exit 1
    fi
  done
fi

cat > "$serve/lighttpd.conf" <<CONF
server.modules = ("mod_indexfile", "mod_alias", "mod_setenv", "mod_cgi", "mod_staticfile")
server.document-root = "$site"
server.bind = "127.0.0.1"
server.port = $port
server.upload-dirs = ("/tmp")
index-file.names = ("index.htm", "index.html")
mimetype.assign = (".htm" => "text/html", ".html" => "text/html", ".txt" => "text/plain",
                   ".gif" => "image/gif")
# Only the web search: build/bin holds the test programs too.
alias.url = ("/cgi-bin/CGIQuorvel" => "$cgi")
\$HTTP["url"] =~ "^/cgi-bin/CGIQuorvel" {
  cgi.assign = ("" => "")
  setenv.add-environment = ("QUORVEL_REGISTRY" => "$serve/registry")
}
$(printf '%s\n' "${account[@]}")
CONF

echo "Search form:  http://127.0.0.1:$port/cgi-bin/CGIQuorvel/search"
echo "(lighttpd ${user:+as $user }with $serve/lighttpd.conf; Ctrl-C stops it)"
exec /usr/sbin/lighttpd -D -f "$serve/lighttpd.conf"
