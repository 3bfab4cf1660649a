# Sourced by the hashing benchmarks: the speed of a native SHA-256 command
# on a file, checked against the digest the benchmark itself computed.
#
#   native=$(native_digest_speed "$data" "$expected" sha256sum)
#
# Prints MB/s, the best of five runs (the file is in the page cache after
# the first); fails when the command's digest differs from |expected|. The
# command gets the file as its last argument and prints the digest first.
native_digest_speed() {
  local data="$1" expected="$2"
  shift 2
  local best="" digest start end seconds
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    digest=$("$@" "$data" | cut -d' ' -f1)
    end=$(date +%s.%N)
    seconds=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then
      best=$seconds
    fi
  done
  if [ "$digest" != "$expected" ]; then
    echo "native digest $digest differs from $expected" >&2
    return 1
  fi
  local size_mb=$(( $(stat -c %s "$data") / 1048576 ))
  echo "$size_mb / $best" | bc -l
}
