#!/usr/bin/env bash
# Starts the application as the README says, under a virtual X server, and waits until the
# console has taken the splash's place and stays up for 3 s; then ends it. Fails when it ends
# before, or when the console is not up within 5 minutes (set-up and the build run first).
set -euo pipefail
cd "$(dirname "$0")/.."
log=$(mktemp)
setsid xvfb-run -a bash tools/run.sh >"$log" 2>&1 </dev/null &
run=$!
trap 'kill -TERM -- -$run 2>/dev/null || true; wait $run 2>/dev/null || true; rm -f "$log"' EXIT

# The display and cookie of the X server that xvfb-run started, from its command line.
xvfb() {
  local f words
  for f in /proc/[0-9]*/cmdline; do
    mapfile -d '' -t words < "$f" 2>/dev/null || continue
    [[ ${words[0]:-} == *Xvfb ]] || continue
    local i display="" auth=""
    for ((i = 1; i < ${#words[@]}; i++)); do
      [[ ${words[i]} == :* ]] && display=${words[i]}
      [[ ${words[i]} == -auth ]] && auth=${words[i + 1]:-}
    done
    [[ -n $display && -n $auth ]] && echo "$display $auth" && return 0
  done
  return 1
}

deadline=$((SECONDS + 300))
splash="" up_since=""
while :; do
  if ! kill -0 "$run" 2>/dev/null; then
    echo "run: the application ended before its console came up:" >&2
    cat "$log" >&2
    exit 1
  fi
  if ((SECONDS > deadline)); then
    echo "run: the console did not come up within 5 minutes:" >&2
    cat "$log" >&2
    exit 1
  fi
  visible=""
  if read -r display auth < <(xvfb); then
    visible=$(DISPLAY=$display XAUTHORITY=$auth \
      xdotool search --onlyvisible --name '^Selvane Bible App$' 2>/dev/null | sort | tr '\n' ' ' || true)
  fi
  [[ -z $splash && -n $visible ]] && splash=${visible%% *}
  if [[ -n $visible && " $visible" != *" $splash "* ]]; then
    up_since=${up_since:-$SECONDS}
    if ((SECONDS - up_since >= 3)); then
      echo "run: the console is up (after the splash), on $display"
      exit 0
    fi
  else
    up_since=""
  fi
  sleep 0.2
done
