# shellcheck shell=bash
# Shared steps of scripts/inn-check and bench/inn/inn-search: a local INN
# server (Debian's inn2) for corvane-spoold's NNTP backend to talk to.
#
# Source it from bash with `set -euo pipefail`, then:
#   inn_install                 install inn2 without starting its services
#   inn_save_state              keep INN's configuration, spool and database
#   inn_configure               loopback only, tradspool, local read and post
#   inn_start / inn_stop        run innd as user news
#   inn_newgroup GROUP          create a group
#   inn_feed FILE               hand an rnews batch to innd
#   inn_wait_counts G=N ...     wait until the active file shows N articles
#   inn_restore_state           put back what inn_save_state kept
#   inn_build TARGET...         build Zedora targets in build/release
#   inn_start_bridge DIR        serve INN through corvane-spoold --nntp
# Every step that changes the machine is undone by inn_cleanup, which the
# callers run from their EXIT trap.

INN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
INN_SUDO=""
if [ "$(id -u)" -ne 0 ]; then INN_SUDO="sudo"; fi
INN_BIN=/usr/lib/news/bin
INN_ETC=/etc/news
INN_DB=/var/lib/news
INN_SPOOL=/var/spool/news
INN_ARTICLES=$INN_SPOOL/articles
INN_LOG=/var/log/news
INN_PORT=119
INN_STATE=""   # the tar file of inn_save_state, while one is kept
INN_STARTED="" # set while innd runs because of us
INN_POLICY_BACKUP=""

inn_die() {
  echo "inn: $*" >&2
  exit 2
}

# Runs a command as user news, the owner of INN's files.
inn_as_news() {
  $INN_SUDO runuser -u news -- "$@"
}

inn_installed() {
  dpkg-query -W -f='${Status}' inn2 2>/dev/null | grep -q 'install ok installed'
}

# Sets KEY in inn.conf, replacing a line that sets it or has it commented out.
inn_conf_set() {
  local key=$1 value=$2 file=$INN_ETC/inn.conf
  if grep -Eq "^#?[[:space:]]*$key:" "$file"; then
    $INN_SUDO sed -i -E "0,/^#?[[:space:]]*$key:.*/s||$key: $value|" "$file"
  else
    echo "$key: $value" | $INN_SUDO tee -a "$file" >/dev/null
  fi
}

# The package's setup checks that the server has a fully qualified name; a
# machine whose name does not resolve to one (containers, fresh VMs) needs
# `domain` set in inn.conf before the setup can finish.
inn_set_names() {
  inn_conf_set domain localdomain
  inn_conf_set pathhost zedora-inn
}

inn_restore_policy() {
  if [ -n "$INN_POLICY_BACKUP" ]; then
    $INN_SUDO mv "$INN_POLICY_BACKUP" /usr/sbin/policy-rc.d
    INN_POLICY_BACKUP=""
  elif [ -f /usr/sbin/policy-rc.d ] && grep -q zedora-inn /usr/sbin/policy-rc.d; then
    $INN_SUDO rm -f /usr/sbin/policy-rc.d
  fi
}

# Installs inn2 so that it starts nothing: a policy-rc.d that answers 101
# ("action forbidden") keeps the package from starting innd (and the mail
# server it pulls in) on all addresses with the default configuration.
inn_install() {
  if inn_installed; then return 0; fi
  if [ -e /usr/sbin/policy-rc.d ]; then
    INN_POLICY_BACKUP=$(mktemp /usr/sbin/policy-rc.d.XXXXXX)
    $INN_SUDO cp -p /usr/sbin/policy-rc.d "$INN_POLICY_BACKUP"
  fi
  printf '#!/bin/sh\n# zedora-inn: start no services while installing\nexit 101\n' |
    $INN_SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $INN_SUDO chmod 755 /usr/sbin/policy-rc.d
  echo "inn: installing inn2"
  export DEBIAN_FRONTEND=noninteractive
  $INN_SUDO apt-get update -qq
  # The first attempt fails in the package's setup when the host name has no
  # domain; inn.conf is in place by then, so set the names and finish it.
  if ! $INN_SUDO apt-get install -y -qq inn2 >/dev/null 2>&1; then
    [ -f $INN_ETC/inn.conf ] || { inn_restore_policy; inn_die "apt-get install inn2 failed"; }
    inn_set_names
    $INN_SUDO dpkg --configure -a >/dev/null 2>&1 || true
  fi
  inn_restore_policy
  inn_installed || inn_die "inn2 could not be installed"
}

# Keeps INN's configuration, database, spool and logs, so that a run starts
# from the same state and the machine gets its own back afterwards.
inn_save_state() {
  # Putting files back under a running server would break it.
  if pgrep -x innd >/dev/null || inn_greets; then
    inn_die "a news server already runs here (innd or port $INN_PORT); stop it first"
  fi
  INN_STATE=$(mktemp /tmp/zedora-inn-state.XXXXXX)
  $INN_SUDO tar -C / -cpf "$INN_STATE" "${INN_ETC#/}" "${INN_DB#/}" "${INN_SPOOL#/}" "${INN_LOG#/}"
}

inn_restore_state() {
  [ -n "$INN_STATE" ] || return 0
  $INN_SUDO rm -rf "$INN_ETC" "$INN_DB" "$INN_SPOOL" "$INN_LOG"
  $INN_SUDO tar -C / -xpf "$INN_STATE"
  $INN_SUDO rm -f "$INN_STATE"
  INN_STATE=""
}

inn_configure() {
  inn_set_names
  inn_conf_set bindaddress 127.0.0.1 # IPv4 loopback only, no IPv6 socket
  inn_conf_set port $INN_PORT
  # The sample articles carry Date lines from 2000 on; INN refuses articles
  # older than artcutoff days unless it is 0.
  inn_conf_set artcutoff 0
  # Articles are stored as they travel: CR LF line ends, dot-stuffed, ending
  # in ".\r\n" (Debian's default too, set here so that the checks can rely on it).
  inn_conf_set wireformat true
  $INN_SUDO tee $INN_ETC/storage.conf >/dev/null <<'EOF'
# One file per article: <patharticles>/<group as folders>/<number>.
method tradspool {
    newsgroups: *
    class: 0
}
EOF
  $INN_SUDO tee $INN_ETC/readers.conf >/dev/null <<'EOF'
# Readers on this machine may read and post everywhere; nobody else connects
# (innd listens on 127.0.0.1 only).
auth "localhost" {
    hosts: "localhost, 127.0.0.1, ::1, stdin"
    default: "<localhost>"
}
access "localhost" {
    users: "<localhost>"
    newsgroups: "*"
    access: RPA
}
EOF
  $INN_SUDO chown news:news $INN_ETC/storage.conf $INN_ETC/readers.conf
  inn_as_news $INN_BIN/inncheck >/dev/null 2>&1 || inn_as_news $INN_BIN/inncheck || true
}

# True when something answers on the NNTP port with a greeting line.
inn_greets() {
  local line
  { exec 9<>/dev/tcp/127.0.0.1/$INN_PORT; } 2>/dev/null || return 1
  IFS= read -r -t 5 line <&9 || line=""
  exec 9<&- 9>&-
  [[ $line == 20[01]* ]]
}

inn_start() {
  inn_greets && inn_die "port $INN_PORT already answers; stop that server first"
  INN_STARTED=1
  inn_as_news $INN_BIN/rc.news start >/dev/null
  local _
  for _ in $(seq 1 60); do
    if inn_greets && inn_as_news $INN_BIN/ctlinnd -t 5 mode 2>/dev/null | grep -q 'running'; then
      return 0
    fi
    sleep 1
  done
  inn_die "innd did not answer on 127.0.0.1:$INN_PORT within a minute (see $INN_LOG/news.err)"
}

inn_stop() {
  [ -n "$INN_STARTED" ] || return 0
  inn_as_news $INN_BIN/rc.news stop >/dev/null 2>&1 || true
  local _
  for _ in $(seq 1 30); do
    pgrep -u news -x innd >/dev/null || break
    sleep 1
  done
  INN_STARTED=""
}

inn_newgroup() {
  inn_as_news $INN_BIN/ctlinnd -s newgroup "$1" y zedora-inn
}

inn_feed() {
  inn_as_news $INN_BIN/rnews -a <"$1" || inn_die "rnews failed on $1"
}

# "high low" of a group from the active file (after innd wrote it out).
inn_marks() {
  awk -v g="$1" '$1 == g { print $2 + 0, $3 + 0 }' $INN_DB/active
}

# Articles a group holds by its active line; with tradspool and nothing
# expired that is every number from low to high.
inn_count() {
  local high low
  read -r high low < <(inn_marks "$1")
  echo $((high >= low ? high - low + 1 : 0))
}

# inn_wait_counts GROUP=N ...: waits until every GROUP holds at least N
# articles by the active file, at most INN_WAIT_SECONDS (120); fails after.
inn_wait_counts() {
  local pair group want complete _
  for _ in $(seq 1 "${INN_WAIT_SECONDS:-120}"); do
    inn_as_news $INN_BIN/ctlinnd -s flush '' >/dev/null 2>&1 || true
    complete=1
    for pair in "$@"; do
      group=${pair%=*} want=${pair##*=}
      [ "$(inn_count "$group")" -ge "$want" ] || complete=""
    done
    [ -n "$complete" ] && return 0
    sleep 1
  done
  return 1
}

# The file tradspool keeps article NUMBER of GROUP in.
inn_article_file() {
  echo "$INN_ARTICLES/${1//.//}/$2"
}

# Builds Zedora targets (Release) in build/release, under the machine's build
# lock where it has one.
inn_build() {
  local lock=() config=(-DCMAKE_BUILD_TYPE=Release)
  command -v with-build-lock >/dev/null && lock=(with-build-lock)
  if command -v ccache >/dev/null; then
    config+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$INN_ROOT" CCACHE_NOHASHDIR=1
  fi
  "$INN_ROOT/scripts/bootstrap"
  local log
  log=$(mktemp /tmp/zedora-inn-build.XXXXXX)
  if ! { "${lock[@]}" cmake -S "$INN_ROOT" -B "$INN_ROOT/build/release" "${config[@]}" &&
    "${lock[@]}" cmake --build "$INN_ROOT/build/release" -j "$(nproc)" --target "$@"; } >"$log" 2>&1; then
    tail -30 "$log" >&2
    rm -f "$log"
    inn_die "building $* failed"
  fi
  rm -f "$log"
}

# Starts `corvane-spoold --nntp` on the session bus, serving this INN with the
# base folder DIR/base and its output in DIR/spoold.out, and waits until it
# owns Corvane.App (20 s at most). The caller ends it (INN_BRIDGE_PID).
INN_BRIDGE_PID=""
inn_start_bridge() {
  local dir=$1 _
  "$INN_ROOT/build/release/spoold/corvane-spoold" --nntp 127.0.0.1:$INN_PORT --base "$dir/base" \
    >"$dir/spoold.out" 2>&1 &
  INN_BRIDGE_PID=$!
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:Corvane.App 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    kill -0 $INN_BRIDGE_PID 2>/dev/null || break
    sleep 0.2
  done
  return 1
}

inn_stop_bridge() {
  [ -n "$INN_BRIDGE_PID" ] || return 0
  kill "$INN_BRIDGE_PID" 2>/dev/null || true
  wait "$INN_BRIDGE_PID" 2>/dev/null || true
  INN_BRIDGE_PID=""
}

# Undoes what the steps above did; safe to call more than once.
inn_cleanup() {
  inn_stop
  inn_restore_state
  inn_restore_policy
}
