#!/usr/bin/env bash
# Real fault and interrupt signals sent to running tools: the signal's text,
# the reports of the regions it hit, the exit status (the signal number), and
# the output that stdio still held written out before the process ends.
#   - blocked reading its input (no region): the text alone;
#   - inside the transformation: the text, then code 512 naming the rule
#     running at that moment (not the main rule);
#   - while printing to an -o file that is a FIFO nobody drains: the text,
#     and the reader then gets more than the pipe held, an exact prefix of
#     the whole output, because the handler writes out the stdio buffer.
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
ulimit -s unlimited 2>/dev/null || true
fail=0
text_of() {
  case $1 in
    SEGV) echo "Segmentation violation" ;;
    FPE) echo "Floating point exception" ;;
    BUS) echo "Bus error" ;;
    ILL) echo "Illegal instruction" ;;
    INT) echo "Program terminated" ;;
  esac
}
# Waits until process $1 is blocked in system call number $2 (0 read, 1 write).
wait_syscall() {
  for _ in $(seq 1 400); do
    [ "$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null)" = "$2" ] && return 0
    sleep 0.025
  done
  return 1
}
# Waits until process $1 has no signal pending (or is gone).
delivered() {
  for _ in $(seq 1 400); do
    local pending
    pending=$(grep -E '^(SigPnd|ShdPnd):' "/proc/$1/status" 2>/dev/null | awk '{print $2}' | sort -u | tr -d '\n')
    [ -z "$pending" ] || [ "$pending" = 0000000000000000 ] && return 0
    sleep 0.025
  done
  return 1
}
expect() {  # what status-got status-want stderr-file expected-stderr
  if [ "$2" != "$3" ] || [ "$(cat "$4")" != "$5" ]; then
    echo "--- $1: status $2 (expected $3), error stream:"; cat "$4"; echo "--- expected:"; echo "$5"; fail=1
  fi
}

# 1. No region: blocked reading an input FIFO that stays open and empty.
mkfifo in.fifo
exec 3<>in.fifo
for sig in SEGV FPE BUS INT; do
  # A shell leaves the interrupt ignored for background commands; restore it.
  env --default-signal=INT "$build/story" in.fifo > out.txt 2> err.txt &
  pid=$!; pids+=("$pid")
  wait_syscall "$pid" 0 || { echo "story never blocked reading its input"; fail=1; }
  kill -"$sig" "$pid"
  wait "$pid"; status=$?
  want=$(kill -l "$sig"); want=$((want))
  [ "$sig" = INT ] && want=2
  expect "$sig while reading the input" "$status" "$want" err.txt "$(text_of "$sig")"
done
exec 3>&-

# 2. Inside the transformation: a rule that never ends by itself.
echo "a b c" > in.txt
for sig in SEGV FPE ILL; do
  "$build/zoltest" "$build/test-images/xf_spin.img" -v in.txt > out.txt 2> err.txt &
  pid=$!; pids+=("$pid")
  for _ in $(seq 1 400); do
    grep -q "Applying the transformation rules" err.txt 2>/dev/null && break
    sleep 0.025
  done
  sleep 0.2
  kill -"$sig" "$pid"
  wait "$pid"; status=$?
  tail -n 2 err.txt > last.txt
  want=$(kill -l "$sig")
  expect "$sig while transforming" "$status" "$want" last.txt "$(text_of "$sig")
[in.txt, xf_spin.Zol] : ZOL0512E rule/function 'spin' - Fatal ZOL error (signal)"
  [ ! -s out.txt ] || { echo "$sig while transforming: output printed"; fail=1; }
done

# 3. While printing to an -o FIFO whose reader does not read yet.
for i in $(seq 1 6000); do echo "nothing a b c $i ;"; done > big.txt
"$build/zoltest" "$build/test-images/xf_io.img" big.txt > full.txt 2>/dev/null
mkfifo out.fifo
for sig in SEGV INT; do
  env --default-signal=INT "$build/zoltest" "$build/test-images/xf_io.img" big.txt -o out.fifo 2> err.txt &
  pid=$!; pids+=("$pid")
  exec 4< out.fifo
  wait_syscall "$pid" 1 || { echo "the run never blocked writing its output"; fail=1; }
  kill -"$sig" "$pid"
  # Drain only once the signal has been taken: a reader that makes room
  # first lets the blocked write go on, and a handler that runs after a write
  # returned but before stdio counted it writes those bytes a second time.
  delivered "$pid" || { echo "$sig while printing: the signal stayed pending"; fail=1; }
  cat <&4 > got.txt
  exec 4<&-
  wait "$pid"; status=$?
  want=$(kill -l "$sig"); want=$((want))
  [ "$sig" = INT ] && want=2
  expect "$sig while printing" "$status" "$want" err.txt "$(text_of "$sig")"
  size=$(wc -c < got.txt)
  if [ "$size" -le 65536 ] || ! cmp -s got.txt <(head -c "$size" full.txt); then
    echo "$sig while printing: the reader got $size bytes, not a longer prefix of the output than the pipe held"; fail=1
  fi
done

[ $fail = 0 ] && echo "fault signals: ok"
exit $fail
