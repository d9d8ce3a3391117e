#!/usr/bin/env bash
# One velk per data folder: a second one started on a folder in use says so,
# naming the folder, and ends with a non-zero status while the first goes on;
# a velk killed outright leaves nothing that stops the next one; another
# folder runs beside it.
set -euo pipefail
velk=$1
work=$(mktemp -d)
first=""
cleanup() {
  [[ -n "$first" ]] && { kill -9 "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; }
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
home="$work/home"

# Waits until the file holds the line.
wait_for_line() {
  for _ in $(seq 1 600); do
    grep -qx -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The first velk, fed through a pipe that stays open.
start_first() {
  mkfifo "$work/in"
  "$velk" --script <"$work/in" >"$work/first.out" 2>"$work/first.err" &
  first=$!
  exec 3>"$work/in"
  echo "echo first is up" >&3
  wait_for_line "$work/first.out" "first is up" || fail "the first velk did not start: $(tail -5 "$work/first.err")"
}

export VELK_HOME="$home"
start_first

# A second one on the same folder ends at once with a clear word.
set +e
printf 'echo second is up\nquit\n' | timeout 60 "$velk" --script >"$work/second.out" 2>"$work/second.err"
rc=$?
set -e
[[ $rc -ne 0 ]] || fail "a second velk on $home ran (status 0)"
[[ $rc -ne 124 ]] || fail "a second velk on $home kept running"
grep -qF "the data folder $home is in use by another velk" "$work/second.err" ||
  fail "the second velk did not say why: $(cat "$work/second.err")"
! grep -q "second is up" "$work/second.out" || fail "the second velk read its commands"

# Another folder is no trouble.
printf 'echo elsewhere\nquit\n' | VELK_HOME="$work/other" timeout 120 "$velk" --script >"$work/other.out" 2>/dev/null ||
  fail "a velk on another folder did not run beside the first"
grep -qx "elsewhere" "$work/other.out" || fail "the velk on another folder did not answer"

# The first goes on as before.
echo "echo first still answers" >&3
wait_for_line "$work/first.out" "first still answers" || fail "the first velk stopped answering"

# Killed outright, it leaves nothing behind that blocks the next start.
kill -9 "$first"
wait "$first" 2>/dev/null || true
first=""
exec 3>&-
set +e
printf 'echo next is up\nquit\n' | timeout 120 "$velk" --script >"$work/next.out" 2>"$work/next.err"
rc=$?
set -e
[[ $rc -eq 0 ]] || fail "after a killed velk the next one ended with $rc: $(tail -5 "$work/next.err")"
grep -qx "next is up" "$work/next.out" || fail "the next velk did not answer"
# Something other than a file in the lock file's place is set aside with a
# line naming it, and velk starts; a link never makes the file elsewhere.
for kind in folder socket fifo loop dangling into-folder; do
  h="$work/lock-$kind"
  mkdir -p "$h" "$work/elsewhere-$kind"
  case $kind in
    folder) mkdir -p "$h/velk.lock/inside"; said="is a folder" ;;
    socket) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$h/velk.lock"; said="is a socket" ;;
    fifo) mkfifo "$h/velk.lock"; said="is a FIFO" ;;
    loop) ln -s velk.lock "$h/velk.lock"; said="is a symbolic link" ;;
    dangling) ln -s /no-such-disk/velk.lock "$h/velk.lock"; said="is a symbolic link" ;;
    into-folder) ln -s "$work/elsewhere-$kind/velk.lock" "$h/velk.lock"; said="is a symbolic link" ;;
  esac
  set +e
  printf 'echo up with a %s\nquit\n' "$kind" | VELK_HOME="$h" timeout 120 "$velk" --script >"$work/$kind.out" 2>"$work/$kind.err"
  rc=$?
  set -e
  [[ $rc -eq 0 ]] || fail "velk.lock that is a $kind: velk ended with $rc: $(grep velk "$work/$kind.err" | tail -3)"
  grep -qx "up with a $kind" "$work/$kind.out" || fail "velk.lock that is a $kind: velk did not answer"
  grep -qF "lock file $h/velk.lock $said; set aside as velk.lock.aside" "$work/$kind.err" ||
    fail "velk.lock that is a $kind: not said: $(grep -i lock "$work/$kind.err")"
  [[ -f "$h/velk.lock" && ! -L "$h/velk.lock" ]] || fail "velk.lock that is a $kind: no lock file made in its place"
  [[ -e "$h/velk.lock.aside" || -L "$h/velk.lock.aside" ]] || fail "velk.lock that is a $kind: not kept aside"
  [[ ! -e "$work/elsewhere-$kind/velk.lock" ]] || fail "velk.lock that is a $kind: a lock file made outside the data folder"
done
echo "one velk per data folder: the second refused, the first unaffected, a killed one blocks nothing, a lock file that is no file set aside"
