#!/usr/bin/env bash
# Runs ctest tests many times in three conditions and appends one row per test and condition to a
# table: test, condition, runs, failures, the first failure's message. For any change to a test
# that drives a window, Wine, a browser or a cluster: such a test must pass on a slow machine and
# a fast one alike.
#
#   tools/soak.sh [--runs IDLE/LOADED/PINNED | --budget SECONDS] [--conditions LIST] [--pin CORES]
#                 [--table FILE] BUILD:TEST[:EXCLUDE] ...
#
# BUILD is a build folder; TEST and EXCLUDE are ctest regular expressions (-R, -E), so one entry
# can be one test or a whole suite ("build-sanitize:.:^web_"). The conditions:
#   idle    nothing else of this script's running;
#   loaded  all but two cores kept busy by busy loops that the script starts and ends;
#   pinned  the whole run on two cores (taskset -c 0,1, or the two that --pin names, so that two
#           soaks side by side do not share theirs).
# The first run of each test in each condition starts with a cold Mesa shader cache (a fresh
# MESA_SHADER_CACHE_DIR); the later ones share that cache. --runs gives the runs per condition
# (default 3/2/2); --budget instead runs each test in each condition until that many seconds have
# passed (at least once). A failed run's ctest output is kept beside the table.
set -u -o pipefail

runs="3/2/2"
budget=""
pinned_cores=0,1
conditions="idle loaded pinned"
table=""
entries=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    --conditions) conditions=${2//,/ }; shift 2 ;;
    --pin) pinned_cores=$2; shift 2 ;;
    --table) table=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
    *) entries+=("$1"); shift ;;
  esac
done
[ ${#entries[@]} -gt 0 ] || { echo "soak.sh: name at least one BUILD:TEST (see --help)" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
table=${table:-$root/build/soak/table.md}
mkdir -p "$(dirname "$table")"
# Absolute: the tests run in folders of their own, and Mesa disables a cache folder it cannot make.
work=$(cd "$(dirname "$table")" && pwd)/logs-$(date -u +%Y%m%d-%H%M%S)-$$
mkdir -p "$work"
cores=$(nproc)
idle_cores=2

if [ "$cores" -le "$idle_cores" ]; then
  echo "soak.sh: this machine has $cores cores: idle, loaded and pinned are one condition; only idle runs"
  conditions=idle
fi

busy_pids=()
stop_load() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2> /dev/null; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2> /dev/null; done
  busy_pids=()
}
start_load() {
  for _ in $(seq $((cores - idle_cores))); do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
}
trap stop_load EXIT
trap 'exit 130' INT TERM HUP

runs_for() {  # condition
  local idle loaded pinned
  IFS=/ read -r idle loaded pinned <<< "$runs"
  case "$1" in idle) echo "$idle" ;; loaded) echo "$loaded" ;; pinned) echo "$pinned" ;; esac
}

# The first failure's message in a test's output: the Python tests' "FAILED:" line, GoogleTest's
# failure with the lines that explain it, ctest's timeout, or else ctest's own summary line.
first_message() {  # output file
  local message
  message=$(grep -m1 '^FAILED: ' "$1") ||
    message=$(sed -n '/: Failure$/,/^\[  FAILED/{/: Failure$/d;/^\[/q;p}' "$1" | tr -s ' \n' ' ' | grep .) ||
    true
  [ -n "$message" ] || message=$(grep -m1 -E '\*\*\*(Timeout|Failed|Exception)' "$1")
  [ -n "$message" ] || message=$(grep -m1 'tests failed out of' "$1")
  echo "${message//|/\\|}" | cut -c1-400
}

run_once() {  # build folder, test, exclude, cache folder, output file, condition
  local command=(ctest --test-dir "$1" -R "$2" --output-on-failure --timeout 2400)
  [ -n "$3" ] && command+=(-E "$3")
  [ "$6" = pinned ] && command=(taskset -c "$pinned_cores" "${command[@]}")
  MESA_SHADER_CACHE_DIR=$4 "${command[@]}" > "$5" 2>&1
}

# Each test's result in a ctest output, one "NAME RESULT" line per test ("Passed", "Failed",
# "Timeout", "Not Run", ...).
results() {  # output file
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.*[ *]*([A-Za-z][A-Za-z ]*[A-Za-z]).* sec$/\1 \2/p' "$1"
}

# What ctest printed after a test's result line, up to the next test's start.
test_output() {  # output file, test name
  awk -v name="$2" '
    $0 ~ "Test +#[0-9]+: " name " " { inside = 1; print; next }
    inside && /^ *(Start +[0-9]+:|[0-9]+\/[0-9]+ Test +#|[0-9]+% tests passed)/ { exit }
    inside { print }' "$1"
}

declare -A runs_of failures_of message_of
tested=()
tally() {  # output file
  local name result
  while read -r name result; do
    [ -n "${runs_of[$name]+set}" ] || { tested+=("$name"); runs_of[$name]=0; failures_of[$name]=0; }
    runs_of[$name]=$((runs_of[$name] + 1))
    [ "$result" = Passed ] && continue
    failures_of[$name]=$((failures_of[$name] + 1))
    [ -z "${message_of[$name]:-}" ] || continue
    test_output "$1" "$name" > "$1.$name"
    message_of[$name]="$result: $(first_message "$1.$name") (log: $1)"
    rm -f "$1.$name"
  done < <(results "$1")
}

soak() {  # entry, condition
  local build test exclude
  IFS=: read -r build test exclude <<< "$1"
  local cache=$work/mesa-cache-$RANDOM$RANDOM
  local wanted=$(runs_for "$2") started=$SECONDS done=0 output
  runs_of=() failures_of=() message_of=() tested=()
  while :; do
    if [ -n "$budget" ]; then [ $done -gt 0 ] && [ $((SECONDS - started)) -ge "$budget" ] && break
    else [ $done -ge "$wanted" ] && break; fi
    output=$work/run-$RANDOM$RANDOM-$2.txt
    done=$((done + 1))
    run_once "$build" "$test" "$exclude" "$cache" "$output" "$2"
    tally "$output"
    grep -q 'tests failed out of\|No tests were found' "$output" || rm -f "$output"
    echo "  $(basename "$build") $test, $2: run $done done"
  done
  [ ${#tested[@]} -gt 0 ] || printf '| %s | %s | %d | - | no test matched |\n' "$build:$test" "$2" "$done" | tee -a "$table"
  for name in "${tested[@]}"; do
    printf '| %s | %s | %d | %d | %s |\n' "$(basename "$build"):$name" "$2" "${runs_of[$name]}" \
      "${failures_of[$name]}" "${message_of[$name]:--}" | tee -a "$table"
  done
}

commits=$(for entry in "${entries[@]}"; do git -C "${entry%%:*}" rev-parse --short HEAD 2> /dev/null; done | sort -u)
printf '\n%s, %s cores, commit %s\n\n| test | condition | runs | failures | first failure |\n|---|---|---|---|---|\n' \
  "$(date -u '+%Y-%m-%d %H:%M UTC')" "$cores" "$(echo $commits)" | tee -a "$table"
for condition in $conditions; do
  [ "$condition" = loaded ] && start_load
  for entry in "${entries[@]}"; do soak "$entry" "$condition"; done
  stop_load
done
