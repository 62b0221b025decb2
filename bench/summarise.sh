# Sourced by the whole-process benchmarks.
#
# summarise: the numbers on standard input as "median [smallest-largest]", or "no data".
summarise() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "no data"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%g [%g-%g]\n", m, v[1], v[NR] }'
}
