// The yardstick of the program's forwarding start: a process that loads the shared libraries
// of `arborist` and ends at once. Compare with
//   farm-bench --vs 'build/release/bin/ArboristEmptyMain.Bench' -- arborist 'brambor-test:view?extent=...'
// while a first instance runs (scripts/arborist-standin).

int main() { return 0; }
