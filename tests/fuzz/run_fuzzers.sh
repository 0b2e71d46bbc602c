#!/usr/bin/env bash
# Builds the `fuzz` preset (clang, libFuzzer, the sanitizers: the whole program, so that the preset stays
# built) and runs each target for a bounded time on its seed corpus and the examples, after replaying the
# inputs of tests/fuzz/regressions/. Exits non-zero when a regression input fails or a target finds a crash;
# a new crash's input is left in the work folder.
#
#   tests/fuzz/run_fuzzers.sh                 # 30 s per target, build in build/fuzz
#   FUZZ_SECONDS=300 BUILD_DIR=/tmp/fuzz tests/fuzz/run_fuzzers.sh
#   FUZZ_MAX_LEN=1048576 tests/fuzz/run_fuzzers.sh   # longer inputs (default 256 KiB: deep nesting fits)
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-${source_dir}/build/fuzz}"
seconds="${FUZZ_SECONDS:-30}"
max_len="${FUZZ_MAX_LEN:-262144}"
work_dir="${FUZZ_WORK_DIR:-${build_dir}/fuzz-work}"

(cd "${source_dir}" && cmake --preset fuzz -B "${build_dir}" >/dev/null)
cmake --build "${build_dir}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
run() {
  local target="$1" seeds="$2" pattern="$3"
  local corpus="${work_dir}/${target}/corpus" artifacts="${work_dir}/${target}/"
  mkdir -p "${corpus}"
  cp "${source_dir}/tests/fuzz/corpus/${seeds}"/* "${corpus}/"
  for example in "${source_dir}"/examples/${pattern}; do
    [ -e "${example}" ] && cp "${example}" "${corpus}/"
  done
  # Inputs that once made the target fail are replayed first.
  local regressions=()
  [ -d "${source_dir}/tests/fuzz/regressions/${seeds}" ] && regressions=("${source_dir}/tests/fuzz/regressions/${seeds}"/*)
  if [ "${#regressions[@]}" -gt 0 ] && [ -e "${regressions[0]}" ]; then
    echo "== ${target}: replaying ${#regressions[@]} regression inputs"
    if ! "${build_dir}/bin/${target}" "${regressions[@]}"; then
      echo "== ${target}: a regression input FAILED" >&2
      status=1
    fi
  fi
  echo "== ${target}: ${seconds} s on $(ls "${corpus}" | wc -l) inputs"
  if ! "${build_dir}/bin/${target}" -max_total_time="${seconds}" -max_len="${max_len}" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="${artifacts}" "${corpus}"; then
    echo "== ${target}: FAILED, see ${artifacts}" >&2
    status=1
  fi
}

run fuzz_document document '*.json'
run fuzz_journal journal '*.journal'
run fuzz_step_records step '*.stp'
run fuzz_request request '*.journal'
exit "${status}"
