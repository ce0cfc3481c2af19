#!/usr/bin/env bash
# Installs what is missing (apt-get), builds the release preset, runs every benchmark program
# under build/release/bench/ and prints one table: each of our figures beside each reference
# measured in the same program, with the ratio of the two (names: see bench/CMakeLists.txt), and
# the goal bench/goals.tsv sets for the row, marked MISSED where the ratio is above it.
# Each figure is the median CPU time of 3 repetitions (a row of seconds an iteration that runs once
# says so by "/repeats:1" in its name); a benchmark that asks for real time (its
# name holds "/real_time" without "/process_time": part of the work runs in another program)
# gives its wall-clock time instead; one that sets its own times ("/manual_time": the Mesa
# reference child of the software renderer reports its CPU time per frame) gives those, and is
# paired as if the suffix were not there. Arguments go to every program and come
# after the defaults, e.g. --benchmark_filter=Dabs or --benchmark_repetitions=9.
set -euo pipefail
usage() {
  echo "usage: tools/run_benchmarks.sh [--benchmark_OPTION=VALUE...]"
  echo "Installs what is missing (apt-get), builds the release preset, runs every benchmark and"
  echo "prints one table of our figures beside their references, e.g. --benchmark_filter=Dabs."
}
# Only Google Benchmark's own options go to the programs; anything else is refused before a
# package is asked for or a minute is spent building.
for argument in "$@"; do
  case "$argument" in
    -h | --help) usage; exit 0 ;;
    --benchmark_*=*) ;;
    *) echo "tools/run_benchmarks.sh: unknown argument: $argument" >&2; usage >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
# Only the table goes to standard output; progress goes to standard error.
tools/install_deps.sh --bench >&2
cmake --preset release >/dev/null
cmake --build --preset release >&2

# The OpenGL benchmarks need an X display: without one, every program runs on a private Xvfb
# screen large enough for the biggest painting view measured.
# The mirror's benchmark always gets a server of its own whose second screen is as large as the
# painting view it mirrors.
run() {
  if [ "$(basename "$1")" = bench_mirror_frame ]; then
    xvfb-run -a -s "-noreset -screen 0 2048x2048x24 -screen 1 512x512x24" "$@"
  elif [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-noreset -screen 0 2048x2048x24" "$@"; fi
}

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
# Each program's wall-clock time goes to standard error after it, and all of them at the end.
started=$SECONDS
for program in build/release/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "Running ${name} ..." >&2
  program_started=$SECONDS
  if ! run "$program" --benchmark_format=json --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
       "$@" >"$results/$name.json" 2>"$results/$name.log"; then
    cat "$results/$name.log" >&2
    exit 1
  fi
  # One line per figure: program, benchmark, kind, time, unit, label, error.
  jq -r --arg program "${name#bench_}" '.benchmarks[]
      | select(.run_type == "iteration" or .aggregate_name == "median")
      | [$program, .run_name, .run_type,
         (if ((.run_name | contains("/real_time")) and (.run_name | contains("/process_time") | not))
             or (.run_name | contains("/manual_time"))
          then .real_time else .cpu_time end), .time_unit, (.["label"] // ""),
         (if .error_occurred then (.error_message // "failed") else "" end)] | @tsv' \
    "$results/$name.json" >>"$results/figures.tsv"
  printf '%s\t%d s\n' "$name" $((SECONDS - program_started)) | tee -a "$results/times.txt" >&2
done
{
  echo "Time of each program (wall clock):"
  sort -t $'\t' -k2,2nr "$results/times.txt" | sed 's/^/  /'
  echo "All programs: $((SECONDS - started)) s"
} >&2

awk -F '\t' '
# bench/goals.tsv first: the goal of a row, by program, case, reference and arguments.
FNR == NR {
  if ($0 !~ /^#/ && NF == 5) goal[$1 SUBSEP $2 SUBSEP $3 SUBSEP $4] = $5
  next
}
function goal_of(program, c, who, args) {
  if ((program SUBSEP c SUBSEP who SUBSEP args) in goal) return goal[program, c, who, args]
  if ((program SUBSEP c SUBSEP who SUBSEP "*") in goal) return goal[program, c, who, "*"]
  return ""
}
function ns(value, unit) {
  return value * (unit == "s" ? 1e9 : unit == "ms" ? 1e6 : unit == "us" ? 1e3 : 1)
}
function show(t) {
  if (t >= 1e9) return sprintf("%.3g s", t / 1e9)
  if (t >= 1e6) return sprintf("%.3g ms", t / 1e6)
  if (t >= 1e3) return sprintf("%.3g us", t / 1e3)
  return sprintf("%.3g ns", t)
}
{
  program = $1; full = $2; name = full; args = ""
  sub(/\/manual_time/, "", name)
  sub(/\/iterations:[0-9]+/, "", name)  # a reference held to a few slow iterations still pairs
  sub(/\/min_time:[0-9.]+/, "", name)  # and one given a minimum time of its own
  sub(/\/repeats:[0-9]+/, "", name)  # and a long row run once
  if (index(name, "/")) { args = substr(name, index(name, "/")); name = substr(name, 1, index(name, "/") - 1) }
  if (name !~ /^BM_[A-Za-z0-9]+_[A-Za-z0-9]+$/) {
    if (!(program SUBSEP full in warned))
      printf "warning: %s in %s does not follow BM_<Case>_<Who>; left out\n", full, program > "/dev/stderr"
    warned[program, full] = 1
    next
  }
  # A median stands for all repetitions of its benchmark; a plain run counts when there is none.
  id = program SUBSEP full
  if (id in median) next
  if ($3 == "aggregate") median[id] = 1
  if (!(id in index_of)) {
    index_of[id] = ++count
    split(name, part, "_")
    f_key[count] = program " " part[2]; f_who[count] = part[3]; f_args[count] = args
    f_program[count] = program; f_case[count] = part[2]
    f_title[count] = program " " part[2] args ($6 != "" ? " (" $6 ")" : "")
  }
  i = index_of[id]
  f_time[i] = ns($4, $5)
  f_error[i] = $7 != "" ? "error: " $7 : ""
}
function figure(i) { return f_error[i] != "" ? f_error[i] : show(f_time[i]) }
END {
  rows = 0
  for (i = 1; i <= count; ++i) {
    if (f_who[i] != "Vemo") continue
    paired = 0
    for (j = 1; j <= count; ++j) {
      if (f_who[j] == "Vemo" || f_key[j] != f_key[i] || (f_args[j] != "" && f_args[j] != f_args[i])) continue
      paired = used[j] = 1
      ++rows
      title[rows] = f_title[i] " vs " f_who[j]; a[rows] = figure(i); b[rows] = figure(j)
      ratio[rows] = (f_error[i] != "" || f_error[j] != "" || f_time[j] == 0) ? "-" : (f_time[i] / f_time[j] < 0.005 ? "<0.01" : sprintf("%.2f", f_time[i] / f_time[j]))
      g = goal_of(f_program[i], f_case[i], f_who[j], f_args[i])
      aim[rows] = g == "" ? "" : "<= " g
      if (g != "" && (ratio[rows] == "-" || (ratio[rows] != "<0.01" && ratio[rows] + 0 > g + 0))) aim[rows] = aim[rows] " MISSED"
    }
    if (!paired) {
      ++rows
      title[rows] = f_title[i]; a[rows] = figure(i); b[rows] = "-"; ratio[rows] = "-"
    }
  }
  for (j = 1; j <= count; ++j)
    if (f_who[j] != "Vemo" && !used[j])
      printf "warning: reference %s of %s has no Vemo figure beside it\n", f_who[j], f_key[j] > "/dev/stderr"
  w = length("benchmark"); wa = 9; wb = 9
  for (i = 1; i <= rows; ++i) {
    if (length(title[i]) > w) w = length(title[i])
    if (length(a[i]) > wa) wa = length(a[i])
    if (length(b[i]) > wb) wb = length(b[i])
  }
  line = "%-" w "s  %" wa "s  %" wb "s  %6s  %s\n"
  printf line, "benchmark", "ours", "reference", "ratio", "goal"
  for (i = 1; i <= rows; ++i) printf line, title[i], a[i], b[i], ratio[i], aim[i]
}
' bench/goals.tsv "$results/figures.tsv"
