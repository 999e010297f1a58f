# The row a benchmark script adds to scripts/bench's closing table (sourced, not run
# on its own): one tab-separated line appended to the file VELLICORE_BENCH_TABLE
# names; nothing when that is unset (a script run alone prints only its own lines).

# bench_row WHAT ANCHOR DIRECTION GOAL OURS THEIRS RATIO
#   DIRECTION ">=" for a speed (the ratio ours/anchor's must reach GOAL) or "<=" for a
#   cost such as a time or memory (it must stay under GOAL); OURS and THEIRS are this
#   run's figures with their units.
bench_row() {
  [ -n "${VELLICORE_BENCH_TABLE:-}" ] || return 0
  awk -v what="$1" -v anchor="$2" -v dir="$3" -v goal="$4" -v ours="$5" -v theirs="$6" -v r="$7" 'BEGIN {
    met = (dir == ">=") ? (r + 0 >= goal + 0) : (r + 0 <= goal + 0)
    printf "%s\t%s\t%s %sx\t%s\t%s\t%.3fx\t%s\n", what, anchor, dir, goal, ours, theirs, r, (met ? "met" : "NOT met")
  }' >>"$VELLICORE_BENCH_TABLE"
}

# bench_row_without WHAT ANCHOR DIRECTION GOAL VERDICT: a row with no figures, e.g.
# "skipped: vsftpd runs only as root" or "FAILED: the files differ".
bench_row_without() {
  [ -n "${VELLICORE_BENCH_TABLE:-}" ] || return 0
  printf '%s\t%s\t%s %sx\t-\t-\t-\t%s\n' "$1" "$2" "$3" "$4" "$5" >>"$VELLICORE_BENCH_TABLE"
}
