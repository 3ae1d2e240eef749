#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fault injection over fipsctl's commands. Each run gets a fresh copy of a prepared unit,
# fails the n-th call of one system call (or kills the tool at it) with strace, and then
# checks that the exit status told the truth and that the unit is coherent:
#   - a failure exits 1 with one line on standard error (a kill is a failure by itself);
#   - after a reported success the effect is really there (the checker of each command);
#   - every file of the unit but the ones the command is meant to change is as it was, and
#     the simulator's logs only grew;
#   - status still reads the unit, the seal is whole or absent, and the same command run
#     again without faults does what it should.
# The full sweep tries every n from the first call made after the tool chose its unit (what
# comes before is the dynamic loader and the sanitizer runtime, which cannot touch a unit)
# until a run in which strace injected nothing; the quick one at most kQuickPoints of the
# calls that reach the unit's files or standard output and error in the run without faults.
# The checks read the unit through status --json.
#
#   fault_sweep.sh [--no-kills] [--token-runner RUNNER] FIPSCTL
#   --no-kills              failed calls only: for a sanitizer build, where a kill shows
#                           nothing a kill of the plain build does not, and time is dear
#   --token-runner RUNNER   emulated-token-run, for the commands that read the entropy token
#                           (without it they are left out)
#   FIPS_FAULT_SWEEP=full   more errors per call, a kill at every call (not only at the calls
#                           that change files), and every call, not a sample
#   FIPS_FAULT_JOBS=N       runs at once (default: the number of processors)
#   FIPS_FAULT_ONLY=ID      only the command of that table id
#   FIPS_FAULT_KEEP=1       keep the runs that found something
#   FIPS_TEST_QUICK=1       the quick sweep on kSampledPoints a stream (the sanitizer build's)
set -euo pipefail

# Far beyond the length of any sweep (a few dozen calls); reaching it means the tool retries
# a failing call without end.
readonly kBound=400
readonly kSeedHex=00112233445566778899aabbccddeeff
readonly kSecret=s3cret-phrase
# Points of one stream the quick sweep tries, spread over the stream, at most; fewer when
# the sweep is sampled, the first of each kind of call among them.
readonly kQuickPoints=6 kSampledPoints=2

# One table of commands: id, fixture the unit starts from, checker, exit status of a run
# without faults, the files it may change (a pattern of paths under the unit; - for none,
# .* for all), whether it runs with an emulated entropy token attached, then the arguments.
# Every command may also add to the simulator's logs (never change what they held) and
# create its lock files; after a kill, a new version being written beside a file it may
# change can be left too, and the record of the unit's holder.
readonly kEnableFiles='data/etc/(fips_sys|system\.fips\.cfg|entropy_token\.dat)|sim/flags'
readonly kTokenFiles='data/etc/entropy_token\.dat|sim/flags'
readonly kKeyPair=/data/etc/rsa.key
readonly commands=(
  "enable           off    enable      0 $kEnableFiles            - enable --seed-hex $kSeedHex"
  "enable-seed-file off    enable_file 0 $kEnableFiles            - enable --dynamic-token --seed-file /data/etc/seed"
  "disable          on     disable     0 data/etc/(fips_sys|fips_vpn_cfg_hashs\.dat|entropy_token\.dat)|data/(fips_sys|seal)\.witness|sim/flags - disable"
  "token-mode-2     on     token_2     0 $kTokenFiles             - token-mode 2"
  "token-mode-1     on     token_1     0 $kTokenFiles             - token-mode 1"
  "seal-config      stale  seal        0 data/etc/fips_vpn_cfg_hashs\.dat|data/seal\.witness - seal-config"
  "check-config     on     match       0 -                        - check-config"
  "check-tampered   stale  changed     1 -                        - check-config"
  "copy             off    copy        0 data/etc/dst\.bin        - copy /data/etc/src.bin /data/etc/dst.bin"
  "zero             off    zero        0 data/etc/secret          - zero /data/etc/secret"
  "zero-dir         off    zero_dir    0 data/etc/keys/.+         - zero-dir /data/etc/keys"
  "encode           off    encode      0 -                        - encode --iv 7 $kSecret"
  "encode-in        off    encode      0 -                        - encode --iv 7 --in /data/etc/phrase"
  "selftest-rng     cc     broken      1 -                        - selftest --break rng --no-error-mode --key $kKeyPair"
  "selftest-fw      cc     broken      1 -                        - selftest --break firmware --no-error-mode --key $kKeyPair"
  "selftest-config  cc     broken      1 -                        - selftest --break config --no-error-mode --key $kKeyPair"
  "selftest-rsa     cc     broken      1 -                        - selftest --break rsa --no-error-mode --key $kKeyPair"
  "selftest-dh      cc     broken      1 -                        - selftest --break dh --no-error-mode --key $kKeyPair"
  "seed             cc     seeded      0 data/etc/prng_state      - seed"
  "reseed           seeded seeded      0 data/etc/prng_state      - reseed"
  "read-entropy     cc     entropy_out 0 data/etc/entropy\.bin    token read-entropy 640 --out /data/etc/entropy.bin"
  "init-force       on     recreated   0 .*                       - init --force"
  "restart          on     restarted   0 sim/(flags|interfaces)   - restart"
  "status           on     report      0 -                        - status"
)
readonly kAlwaysChanged='sim/(events|messages|effects)\.log|sim/[a-z_]+\.lock'

# Calls failed with each error: quick sweep, then what the full sweep adds.
readonly quick_errors=(
  "open,openat,openat2,creat EACCES"
  "read,pread64,readv EIO"
  "write,pwrite64,writev ENOSPC"
  "fsync,fdatasync EIO"
  "rename,renameat,renameat2 EIO"
  "unlink,unlinkat EACCES"
  "flock ENOLCK"
  "fstat,newfstatat,statx,lstat,stat EIO"
  "close EIO"
  "write,pwrite64,writev EINTR"
)
readonly full_errors=(
  "open,openat,openat2,creat EIO ENOSPC EMFILE"
  "read,pread64,readv EINTR"
  "write,pwrite64,writev EIO EDQUOT"
  "fsync,fdatasync ENOSPC"
  "rename,renameat,renameat2 EACCES ENOSPC"
  "unlink,unlinkat EBUSY EIO"
  "flock EINTR"
  "getdents64,ftruncate,fchmod,mkdir,mkdirat EIO"
)
# The calls that change a file, and the exit: a kill before each of them leaves every state
# a kill can leave.
readonly quick_kills="open openat openat2 creat write pwrite64 writev rename renameat renameat2 unlink unlinkat rmdir mkdir mkdirat ftruncate fchmod fchmodat exit_group"

die() {
  echo "fault sweep: $*" >&2
  exit 1
}

# --- running the tool on a unit ---------------------------------------------------------

# Every unit lives under the sweep's own temporary directory; nothing else is ever a root.
guard_unit() {
  case $1 in
    "$work"/?*) ;;
    *) die "refusing to run on '$1': not a unit under $work" ;;
  esac
}

# What runs the tool: nothing, or the emulated-token runner for a command that reads the token.
wrapper() {  # wrapper VIA ARRAY: the words before the tool's own, into the caller's ARRAY
  local -n words=$2
  words=()
  # shellcheck disable=SC2034 # the caller's array, named by it
  [ "$1" != token ] || words=("$token_runner" --seed 1 --)
}

tool() {  # tool UNIT ARGS...: fipsctl on the unit
  local unit=$1
  shift
  guard_unit "$unit"
  "$fipsctl" --root "$unit" "$@"
}

tool_via() {  # tool_via VIA UNIT ARGS...: fipsctl on the unit, with the token when VIA is token
  local via=$1 unit=$2 wrap
  shift 2
  guard_unit "$unit"
  wrapper "$via" wrap
  "${wrap[@]}" "$fipsctl" --root "$unit" "$@"
}

# The sanitizers' leak check cannot run under ptrace; the other checks stay on.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# traced CASE VIA STRACE-OPTIONS... -- ARGS...: fipsctl on the case's unit (through VIA), its
# trace, output and errors in the case's directory; its exit status on standard output
traced() {
  local case=$1 via=$2 unit=$1/unit wrap
  shift 2
  local opts=()
  while [ "$1" != -- ]; do
    opts+=("$1")
    shift
  done
  shift
  guard_unit "$unit"
  wrapper "$via" wrap
  # The braces keep the shell's own "Killed" notice out of the output. The runner stays outside
  # strace, so the calls counted are the tool's alone.
  {
    "${wrap[@]}" strace -f -qq -o "$case/trace" "${opts[@]}" "$fipsctl" --root "$unit" "$@" >"$case/out" 2>"$case/err" </dev/null &&
      echo 0 || echo $?
  } 2>/dev/null
}

# --- fixtures: made once, copied for every run -------------------------------------------

fill() {  # fill FILE SIZE FIRST: non-zero bytes that differ from file to file
  awk -v size="$2" -v i="$3" 'BEGIN { while (length(s) < size) s = s i++; printf "%s", substr(s, 1, size) }' >"$1"
}

hex_bytes() { printf '%b' "$(printf '%s' "$1" | fold -w2 | sed 's/^/\\x/' | tr -d '\n')"; }

make_fixtures() {
  local off=$work/base/off on=$work/base/on stale=$work/base/stale cc=$work/base/cc seeded=$work/base/seeded
  mkdir -p "$work/base"
  tool "$off" init >/dev/null
  printf '%s' 'unit seed bytes!' >"$off/data/etc/seed"
  printf '%s\n' "$kSecret" >"$off/data/etc/phrase"
  fill "$off/data/etc/src.bin" 5000 1
  fill "$off/data/etc/dst.bin" 3000 7
  fill "$off/data/etc/secret" 5000 3
  mkdir -p "$off/data/etc/keys/sub"
  fill "$off/data/etc/keys/a.key" 1500 5
  fill "$off/data/etc/keys/sub/b.key" 2100 9
  fill "$off/data/etc/keys/.hidden" 10 11
  : >"$off/data/etc/keys/empty"
  cp -a "$off" "$on"
  tool "$on" enable --seed-hex "$kSeedHex" >/dev/null
  tool "$on" fips-cc on >/dev/null
  tool "$on" seal-config >/dev/null
  # Second names of the key and the seal: after disable removed them, these show whether
  # their bytes were overwritten first.
  ln "$on/data/etc/fips_sys" "$on/data/fips_sys.witness"
  ln "$on/data/etc/fips_vpn_cfg_hashs.dat" "$on/data/seal.witness"
  cp -a "$on" "$stale"
  echo "changed behind the unit's back" >>"$stale/data/config/system.conf"
  # FIPS-CC mode with the token not used: the self-tests and seeding never wait for one. The
  # self-tests take a key pair from a file: generating one would be most of each run's time.
  cp -a "$on" "$cc"
  tool "$cc" token-mode 2 >/dev/null
  openssl genrsa -out "$cc/data/etc/rsa.key" 2048 2>/dev/null || die "openssl cannot make the self-tests' key pair"
  cp -a "$cc" "$seeded"
  tool "$seeded" seed >/dev/null
  hex_bytes "$kSeedHex" >"$work/seed.bin"
  [ "$(tool "$off" decode "$(tool "$off" encode --iv 7 "$kSecret")")" = "$kSecret" ] || die "a clean encode does not decode"
  local fixture
  for fixture in off on stale cc seeded; do
    # The first status stores the entropy-token mode it loaded; the checks run status.
    tool "$work/base/$fixture" status --json >/dev/null
    manifest "$work/base/$fixture" >"$work/base/$fixture.manifest"
  done
}

# A line per entry of a unit: its path, type and mode, then a line per regular file: its path
# and the digest of its bytes.
manifest() {  # manifest UNIT
  (
    cd "$1" && {
      find . -mindepth 1 -printf '%P\t%y\t%m\n'
      find . -type f -exec sha256sum {} + | sed -E 's#^([0-9a-f]+)  \./(.*)$#\2\tsha256 \1#'
    } | LC_ALL=C sort
  )
}

# --- checkers: check_<name> CASE CLEAN FIXTURE RC OUT, where RC 0 is a reported success ------
# A case is the directory of one run: its unit, trace, output, errors, what status --json said
# after it, and its findings. CLEAN is the case of the command's run without faults.

fault() {  # fault CASE WHAT: a finding, after the phase of the case it was found in
  printf '%s%s\n' "$(cat "$1/phase" 2>/dev/null)" "$2" >>"$1/findings"
}

is_zero() { cmp -s -n "$(stat -c %s "$1")" "$1" /dev/zero; }

same() { cmp -s "$1" "$2"; }

# What status --json said after the run, as the lines NAME=VALUE of check_unit.
status_is() {  # status_is CASE NAME=REGEX: a line of it matches
  local line
  while IFS= read -r line; do [[ $line =~ ^$2$ ]] && return 0; done <"$1/status"
  return 1
}
status_value() {  # status_value CASE NAME
  local line
  while IFS= read -r line; do [ "${line%%=*}" != "$2" ] || { echo "${line#*=}"; return 0; }; done <"$1/status"
}

# An enable that reports success, or that leaves FIPS mode on, has laid down the whole key and script.
check_enable_with() {  # CASE CLEAN RC SEED-FILE TOKEN-MODE
  local case=$1 rc=$3 seed=$4 token=$5 etc=$1/unit/data/etc on=0
  status_is "$case" 'fips_mode=true' && on=1
  if [ "$rc" -eq 0 ] && [ $on -eq 0 ]; then fault "$case" "reported success but status shows FIPS mode off"; fi
  if [ "$rc" -eq 0 ] || [ $on -eq 1 ]; then
    same "$etc/fips_sys" "$seed" || fault "$case" "FIPS mode on or success reported, but fips_sys is not the whole seed"
    [ "$(stat -c %a "$etc/fips_sys" 2>/dev/null)" = 600 ] || fault "$case" "fips_sys is not 0600"
    local ref=$2/unit/data/etc/system.fips.cfg
    if ! { [ -f "$etc/system.fips.cfg" ] && tail -c "$(stat -c %s "$ref")" "$etc/system.fips.cfg" | cmp -s - "$ref"; }; then
      fault "$case" "FIPS mode on or success reported, but the bootstrap script does not end with a whole section"
    fi
  fi
  if [ "$rc" -eq 0 ]; then
    status_is "$case" "entropy_token_mode=$token" ||
      fault "$case" "reported success but the entropy-token mode is not $token"
  fi
}
check_enable() { check_enable_with "$1" "$2" "$4" "$work/seed.bin" 4; }
check_enable_file() { check_enable_with "$1" "$2" "$4" "$3/data/etc/seed" 1; }

check_disable() {
  local case=$1 etc=$1/unit/data/etc rc=$4 f witness name note=$1/witness_links
  # Only the run that removed a file (its second name lost a link) had the chance to zero it.
  for witness in fips_sys seal; do
    name="the seal (seen through a second link)"
    [ $witness = seal ] || name="fips_sys (seen through a second link)"
    if [ "$(stat -c %h "$1/unit/data/$witness.witness")" = 1 ] && ! grep -qx "$witness" "$note" 2>/dev/null; then
      echo "$witness" >>"$note"
      [ "$rc" -ne 0 ] || check_zeroed "$case" "$1/unit/data/$witness.witness" "$3/data/$witness.witness" "$name"
    fi
  done
  [ "$rc" -eq 0 ] || return 0
  status_is "$case" 'fips_mode=false' || fault "$case" "reported success but status shows FIPS mode on"
  for f in fips_sys fips_vpn_cfg_hashs.dat entropy_token.dat; do
    [ ! -e "$etc/$f" ] || fault "$case" "reported success but $f is still there"
  done
}

check_token() {  # CASE RC MODE
  local file=$1/unit/data/etc/entropy_token.dat
  [ "$2" -eq 0 ] || return 0
  status_is "$1" "entropy_token_mode=$3" ||
    fault "$1" "reported success but status shows entropy-token mode $(status_value "$1" entropy_token_mode)"
  if [ "$3" = 1 ]; then
    [ ! -e "$file" ] || fault "$1" "reported success but entropy_token.dat is still there"
  else
    grep -qxE "[0-9]+,$3" "$file" 2>/dev/null || fault "$1" "reported success but entropy_token.dat does not hold mode $3"
  fi
}
check_token_2() { check_token "$1" "$4" 2; }
check_token_1() { check_token "$1" "$4" 1; }

check_seal() {
  local out
  [ "$4" -eq 0 ] || return 0
  out=$(tool "$1/unit" check-config 2>&1) || fault "$1" "reported success but check-config then fails: $out"
}

seal_kept() {  # CASE FIXTURE: checking never changes the seal
  same "$1/unit/data/etc/fips_vpn_cfg_hashs.dat" "$2/data/etc/fips_vpn_cfg_hashs.dat" ||
    fault "$1" "check-config changed the seal"
}

check_match() {
  seal_kept "$1" "$3"
  [ "$4" -eq 0 ] || return 0
  # An empty report is the lost output that check_exit names.
  [ ! -s "$5" ] || grep -qx '/data/config matches its seal' "$5" ||
    fault "$1" "reported success without checking: $(head -n1 "$5")"
}

check_changed() {
  seal_kept "$1" "$3"
  [ "$4" -ne 0 ] || fault "$1" "a changed tree passed its check: $(head -n1 "$5")"
}

check_copy() {
  local etc=$1/unit/data/etc
  same "$etc/src.bin" "$3/data/etc/src.bin" || fault "$1" "the copy's source changed"
  [ "$4" -eq 0 ] || return 0
  same "$etc/dst.bin" "$etc/src.bin" || fault "$1" "reported success but the destination differs from the source"
}

check_zeroed() {  # CASE FILE FIXTURE-FILE [NAME]: all zero and as long as it was
  local name=${4:-${2#"$1/unit"}}
  is_zero "$2" || fault "$1" "reported success but $name holds non-zero bytes"
  [ "$(stat -c %s "$2")" = "$(stat -c %s "$3")" ] ||
    fault "$1" "$name is $(stat -c %s "$2") bytes, was $(stat -c %s "$3"): the rest was released without being overwritten"
}

check_zero() {
  [ "$4" -eq 0 ] || return 0
  check_zeroed "$1" "$1/unit/data/etc/secret" "$3/data/etc/secret"
}

check_zero_dir() {
  local f
  [ "$4" -eq 0 ] || return 0
  while IFS= read -r f; do
    check_zeroed "$1" "$1/unit/data/etc/keys/$f" "$3/data/etc/keys/$f"
  done < <(cd "$3/data/etc/keys" && find . -type f -printf '%P\n')
}

check_encode() {
  [ "$4" -eq 0 ] || return 0
  same "$5" "$2/out" || fault "$1" "reported success but printed '$(head -c 80 "$5")', not the encoded text"
}

# What a report shows differently from the run without faults is only what it could not find out.
check_report() {
  local line
  [ "$4" -eq 0 ] || return 0
  while IFS= read -r line; do
    grep -qiE 'cannot|unreadable' <<<"$line" || fault "$1" "reported success but printed '$(cut -c1-80 <<<"$line")'"
  done < <(diff "$2/out" "$5" | sed -n 's/^> //p')
}

# A test broken on purpose never passes; that it left the unit as it was is check_untouched's.
check_broken() {
  [ "$4" -ne 0 ] || fault "$1" "a test broken on purpose passed: exit 0"
}

check_seeded() {
  local state=$1/unit/data/etc/prng_state log=$1/unit/sim/effects.log before
  [ "$4" -eq 0 ] || return 0
  [ "$(stat -c %s "$state" 2>/dev/null)" = 32 ] || fault "$1" "reported success but prng_state is not 32 bytes"
  ! same "$state" "$3/data/etc/prng_state" || fault "$1" "reported success but prng_state is the one it held before"
  before=$(stat -c %s "$3/sim/effects.log" 2>/dev/null || echo 0)
  { [ -f "$log" ] && tail -c +$((before + 1)) "$log" | grep -q '(feed): count 32,'; } ||
    fault "$1" "reported success but the kernel was not fed"
}

check_entropy_out() {
  [ "$4" -eq 0 ] || return 0
  same "$1/unit/data/etc/entropy.bin" "$2/unit/data/etc/entropy.bin" ||
    fault "$1" "reported success but entropy.bin is not the 640 bytes the token gave"
}

check_recreated() {
  [ "$4" -eq 0 ] || return 0
  status_is "$1" 'fips_mode=false' || fault "$1" "reported success but the unit is not a fresh one: FIPS mode is on"
  [ ! -e "$1/unit/data/etc/fips_sys" ] || fault "$1" "reported success but the old unit's fips_sys is still there"
  [ "$(stat -c %s "$1/unit/sim/key_phrase" 2>/dev/null)" = 108 ] ||
    fault "$1" "reported success but the key phrase is not 108 bytes"
}

check_restarted() {
  local interfaces
  [ "$4" -eq 0 ] || return 0
  status_is "$1" 'fips_cc_mode=true' || fault "$1" "reported success but FIPS-CC mode is not on"
  interfaces=$(status_value "$1" interfaces)
  [ "$interfaces" = "$(status_value "$2" interfaces)" ] ||
    fault "$1" "reported success but the interfaces are not as configured: $interfaces"
}

# Only the files the command may change differ from the fixture, and the logs only grew.
check_untouched() {  # CASE FIXTURE-DIR CHANGES LEFTOVERS: LEFTOVERS 1 when a new version may be left beside a file
  local case=$1 unit=$1/unit set=$3 path base leaf dir allowed
  [ "$set" != - ] || set=
  allowed="(${set}${set:+|}$kAlwaysChanged)"
  manifest "$unit" >"$case/manifest"
  while IFS= read -r path; do
    base=$path leaf=${path##*/}
    dir=${path%"$leaf"}
    if [ "$4" -eq 1 ]; then
      if [[ $leaf =~ ^\.(.+)\.[0-9]+\.[0-9]+$ ]] || [[ $leaf =~ ^(.+)\.new$ ]]; then base=$dir${BASH_REMATCH[1]}; fi
      # The record of who holds the unit, which its next holder replaces.
      [ "$base" != sim/holder ] || continue
    fi
    if ! [[ $base =~ ^$allowed$ ]]; then
      if [ -e "$unit/$path" ] || [ -L "$unit/$path" ]; then
        fault "$case" "$path changed, which the command never changes"
      else
        fault "$case" "$path is gone, which the command never removes"
      fi
    elif [ "$3" != '.*' ] && [[ $path =~ ^sim/[a-z]+\.log$ ]] && [ -f "$2/$path" ]; then
      cmp -s -n "$(stat -c %s "$2/$path")" "$2/$path" "$unit/$path" || fault "$case" "$path lost or changed lines it held"
    fi
  done < <(LC_ALL=C comm -3 "$2.manifest" "$case/manifest" | sed 's/^\t//' | cut -f1 | LC_ALL=C sort -u)
}

# The fields of status --json the checkers read, as NAME=VALUE lines (status_is): taken by
# name with the shell's own matching, as a jq at every check would add a quarter to the
# sweep's time; plan holds the reading to jq's on every command's run without faults.
readonly kStatusFields="fips_mode fips_cc_mode entropy_token_mode interfaces"
status_fields() {  # status_fields JSON-FILE
  local json name
  json=$(<"$1")
  for name in $kStatusFields; do
    [[ $json =~ \"$name\":\ *(\{[^{}]*\}|[^,}]*) ]] && printf '%s=%s\n' "$name" "${BASH_REMATCH[1]}"
  done
  return 0
}
fields_as_jq_reads_them() {  # CASE
  local name value
  [ "$(wc -l <"$1/status")" = 4 ] || return 1
  while IFS='=' read -r name value; do
    [ "$(jq -c ".$name" "$1/status.json")" = "$(jq -c . <<<"$value")" ] || return 1
  done <"$1/status"
}

# Every unit, whatever the command: status reads it, and the seal is whole or absent; only a
# seal that failed and said so may leave it empty.
check_unit() {  # CASE RC KILLED
  local seal=$1/unit/data/etc/fips_vpn_cfg_hashs.dat size
  tool "$1/unit" status --json >"$1/status.json" 2>"$1/status.err" ||
    fault "$1" "status fails afterwards: $(head -n1 "$1/status.err")"
  status_fields "$1/status.json" >"$1/status"
  status_is "$1" 'fips_mode=(true|false)' || fault "$1" "status shows no FIPS mode"
  [ -e "$seal" ] || return 0
  size=$(stat -c %s "$seal")
  if [ "$size" != 32 ] && { [ "$size" != 0 ] || [ "$2" -eq 0 ] || [ "$3" -eq 1 ]; }; then
    fault "$1" "the seal is $size bytes, not 32$([ "$3" -eq 0 ] || echo ' after a kill')"
  fi
}

# --- one run -----------------------------------------------------------------------------

row_of() {  # the table row of an id
  local row
  for row in "${commands[@]}"; do
    [ "${row%% *}" != "$1" ] || { printf '%s\n' "$row"; return 0; }
  done
  die "no command $1"
}

# The file whose descriptor an injected close failed on, when the tool had written to it
# (standard output included); nothing otherwise.
closed_after_writing() {  # CASE
  local case=$1 line fd name pattern='close\(([0-9]+)(<([^>]*)>)?'
  line=$(grep -m1 -E '^[0-9]+ +close\([0-9]+.*\(INJECTED\)$' "$case/trace") || return 0
  [[ $line =~ $pattern ]] || return 0
  fd=${BASH_REMATCH[1]} name=${BASH_REMATCH[3]:-descriptor $fd}
  # Descriptor 1 may be reused once standard output is closed: its file tells.
  [ "$name" != "$case/out" ] || { echo "standard output"; return 0; }
  # The writes to the descriptor since the open that gave it, up to the failed close.
  sed -n '1,/(INJECTED)$/p' "$case/trace" | awk -v fd="$fd" '
    $2 ~ /^(open|openat|openat2|creat)\(/ && $NF ~ "^" fd "(<|$)" { written = 0 }
    $2 ~ "^(write|pwrite64|writev)\\(" fd "[<,]" { written = 1 }
    END { exit !written }' || return 0
  echo "${name#"$case/unit"}"
}

# A failure exits 1 with one line (or, for a command that fails by design, at most as many as
# its run without faults, and one more when its report could not be written); a success was
# not reached through a lost report.
check_exit() {  # CASE CLEAN CLEAN-RC RC
  local case=$1 injected written rc=$4
  injected=$(grep '(INJECTED)' "$case/trace" || true)
  if [ "$rc" -ge 128 ]; then
    fault "$case" "died of signal $((rc - 128)): $(head -n1 "$case/err")"
  elif [ "$rc" -ne 0 ]; then
    [ "$rc" -eq 1 ] || fault "$case" "failed with exit $rc, not 1"
    local lines least=1 most=1
    lines=$(wc -l <"$case/err")
    if [ "$3" -ne 0 ]; then
      least=$(wc -l <"$2/err")
      [ "$least" -le 1 ] || most=$least
      [ "$least" -eq 0 ] || least=1
      # A command that fails by design may also fail to write its report, and say so.
      ! grep -q '^fipsctl: write error on standard output' "$case/err" || most=$((most + 1))
    fi
    # The message cannot get out when the failed call was the write of the message itself.
    if { [ "$lines" -lt "$least" ] || [ "$lines" -gt "$most" ]; } && ! grep -qE '^[0-9]+ +write\(2[<,]' <<<"$injected"; then
      fault "$case" "failed with $lines lines on standard error, not one: $(head -n3 "$case/err" | tr '\n' '|')"
    fi
  elif grep -qE '/sim/holder(\.new)?>' <<<"$injected"; then
    :  # The holder's record is a courtesy to waiters: failing to write it stops no command.
  elif grep -qE '^[0-9]+ +(f(data)?sync|close)\([0-9]+<[^()]*\(deleted\)' <<<"$injected"; then
    :  # The zeros over a secret's old version that a replacement took the name of: the
    # command's own file is in place and on storage, and the old one has no name left.
  elif grep -qE '^[0-9]+ +write\(1[<,]' <<<"$injected"; then
    fault "$case" "exit 0 though its report to standard output was not written"
  elif grep -qE '^[0-9]+ +f(data)?sync\(' <<<"$injected"; then
    # Nothing in the files shows a failed flush, yet the data may never reach the disk.
    fault "$case" "exit 0 though forcing its data to storage failed"
  elif written=$(closed_after_writing "$case") && [ -n "$written" ]; then
    # A failed close can be the first news of a write that never reached the file.
    fault "$case" "exit 0 though closing $written, which it wrote, failed"
  fi
}

# run_case ID SYSCALL ERRNO|KILL N: fails when strace injected nothing (the sweep's end)
run_case() {
  local id=$1 sys=$2 what=$3 n=$4 fixture checker clean changes via args rc killed=0 hit=0
  read -r _ fixture checker clean changes via args <<<"$(row_of "$id")"
  local -a argv
  read -ra argv <<<"$args"
  local case=$work/runs/$id.$sys.$what.$n clean_case=$work/profile/$id
  local fixture_dir=$work/base/$fixture inject=$sys:error=$what:when=$n
  [ "$what" != KILL ] || inject=$sys:signal=KILL:when=$n
  mkdir -p "$case"
  cp -a "$fixture_dir" "$case/unit"
  # The opens show which descriptors a failed close had written.
  local calls=$sys
  [ "$sys" != close ] || calls=close,open,openat,openat2,creat,write,pwrite64,writev
  # -y names what each descriptor is, so the checks can tell the tool's output from its files.
  rc=$(traced "$case" "$via" -y -e trace="$calls" -e inject="$inject" -- "${argv[@]}")
  ! grep -q '^[0-9]* *+++ killed by SIGKILL +++' "$case/trace" || killed=1
  if [ "$what" = KILL ]; then hit=$killed; else ! grep -q '(INJECTED)' "$case/trace" || hit=1; fi
  if [ $hit -eq 0 ]; then
    rm -rf "$case"
    return 1
  fi
  # The sanitizer runtime probes memory by writing to a pipe of its own; failing that probe
  # tests the runtime, not the tool.
  if grep -qE '^[0-9]+ +[a-z0-9]+\([0-9]+<pipe:.*\(INJECTED\)$' "$case/trace"; then
    rm -rf "$case"
    return 0
  fi

  # A kill, or a failed removal, can leave the new version of a file beside it.
  local leftovers=$killed
  case $sys in unlink | unlinkat) leftovers=1 ;; esac
  [ $killed -eq 1 ] || check_exit "$case" "$clean_case" "$clean" "$rc"
  check_untouched "$case" "$fixture_dir" "$changes" $leftovers
  # A recreation stopped part way leaves no unit to read until it is run again.
  { [ "$changes" = '.*' ] && [ "$rc" -ne 0 ]; } || check_unit "$case" "$rc" $killed
  "check_$checker" "$case" "$clean_case" "$fixture_dir" "$rc" "$case/out"

  # The same command again, without faults, does what a clean run does.
  local again=0
  tool_via "$via" "$case/unit" "${argv[@]}" >"$case/out2" 2>"$case/err2" </dev/null || again=$?
  printf %s "run again without faults: " >"$case/phase"
  [ "$again" -eq "$clean" ] || fault "$case" "exit $again, not $clean: $(head -n1 "$case/err2")"
  check_untouched "$case" "$fixture_dir" "$changes" $leftovers
  check_unit "$case" "$again" 0
  "check_$checker" "$case" "$clean_case" "$fixture_dir" "$again" "$case/out2"

  if [ -s "$case/findings" ]; then
    local call line
    call=$(grep -m1 -E '\(INJECTED\)$|= \?$' "$case/trace" | sed -E "s/^[0-9]+ +//; s#$case/unit/?#<unit>/#g" | cut -c1-120 || true)
    while IFS= read -r line; do
      printf '%s | %s | %s | %s\n' "$id" "$inject" "$line" "$call"
    done <"$case/findings" >>"$work/findings/$id.$sys.$what"
  fi
  if [ -z "${FIPS_FAULT_KEEP:-}" ] || [ ! -s "$case/findings" ]; then rm -rf "$case"; fi
  return 0
}

# stream ID SYSCALL ERRNO|KILL START STEP: every STEP-th n from START until a run in which
# nothing was hit; only START when STEP is 0
stream() {
  local n=$4 runs=0
  while run_case "$1" "$2" "$3" "$n"; do
    runs=$((runs + 1))
    [ "$5" -ne 0 ] || break
    n=$((n + $5))
    if [ $n -gt $(($4 + kBound)) ]; then
      echo "$1 | $2:$3 | still injecting after $kBound calls: the sweep does not end |" >>"$work/findings/$1.$2.$3"
      break
    fi
  done
  echo $runs >>"$work/runs.count"
}

# --- the sweep -----------------------------------------------------------------------------

# The calls of a clean trace: each name seen after the first call that names the unit, with
# the number of its calls before that one and from it on.
profile() {  # profile TRACE UNIT
  awk -v unit="$2" '
    { line = $0; sub(/^[0-9]+ +/, "", line); name = line; sub(/\(.*/, "", name) }
    line ~ /^execve\(/ || line ~ /^\+\+\+/ { next }
    !started && index(line, unit) { started = 1 }
    { if (!started) before[name]++; else seen[name]++ }
    END { for (k in seen) print k, before[k] + 0, seen[k] }' "$1" | sort
}

# How far apart the points of a stream of COUNT calls are: all of them in the full sweep,
# about $stream_points spread over a long stream in the quick one.
step_of() {  # step_of COUNT
  if [ "$sweep" = full ] || [ "$1" -le "$stream_points" ]; then echo 1; else echo $((($1 + stream_points - 1) / stream_points)); fi
}

# The closes worth failing, one point each (N 0): those of standard output and of the unit's
# files. A failed close that strace injects keeps the descriptor open, which the kernel
# never does; on a lock file that would hold the lock against the tool itself.
close_points() {  # close_points TRACE UNIT
  grep -E '^[0-9]+ +close\(' "$1" | awk -v unit="<$2/" '
    { call = $2; sub(/^close\([0-9]+/, "", call) }
    $2 ~ /^close\(1</ || (index(call, unit) == 1 && call !~ /\.lock>\)$/) { print NR }' | spread
}

# The quick sweep's points of a call: its first call on each of the unit's files and on
# standard output and error, one point each (N 0), spread over them.
unit_points() {  # unit_points TRACE UNIT SYSCALL
  grep -E "^[0-9]+ +$3\\(" "$1" | awk -v unit="$2" '
    {
      # What the call is on: its descriptor or path, and the name below a directory descriptor.
      what = $0; sub(/^[0-9]+ +[a-z0-9_]+\(/, "", what)
      if ($2 ~ /^(openat2?|newfstatat|statx|unlinkat|renameat2?|mkdirat|fchmodat)\(/) match(what, /^[^,]*,[^,]*/)
      else match(what, /^[^,)]*/)
      what = substr(what, 1, RLENGTH)
    }
    ($2 ~ /^[a-z0-9_]+\([12]</ || index($0, unit)) && !seen[what]++ { print NR }' | spread
}

spread() {  # the points on standard input, at most $stream_points of them (all in the full sweep)
  local -a points
  mapfile -t points
  local step i
  step=$(step_of ${#points[@]})
  for ((i = 0; i < ${#points[@]}; i += step)); do echo "${points[i]} 0"; done
}

plan() {  # the streams of every command: ID SYSCALL ERRNO|KILL START STEP
  local row id fixture checker clean changes via args rc entry names errnos errno sys before case unit
  local -a argv errors=("${quick_errors[@]}")
  [ "$sweep" != full ] || errors+=("${full_errors[@]}")
  for row in "${commands[@]}"; do
    read -r id fixture checker clean changes via args <<<"$row"
    [ -z "${FIPS_FAULT_ONLY:-}" ] || [ "$id" = "$FIPS_FAULT_ONLY" ] || continue
    if [ "$via" = token ] && [ -z "$token_runner" ]; then
      echo "fault sweep: $id left out: no emulated-token runner (--token-runner)" >&2
      continue
    fi
    read -ra argv <<<"$args"
    case=$work/profile/$id
    unit=$case/unit
    mkdir -p "$case"
    cp -a "$work/base/$fixture" "$unit"
    rc=$(traced "$case" "$via" -y -- "${argv[@]}")
    [ "$rc" = "$clean" ] || die "$id without faults exits $rc, not $clean: $(head -n1 "$case/err")"
    profile "$case/trace" "$unit" >"$case/calls"
    # The checkers hold for the run without faults, or they would prove nothing.
    check_untouched "$case" "$work/base/$fixture" "$changes" 0
    check_unit "$case" "$rc" 0
    "check_$checker" "$case" "$case" "$work/base/$fixture" "$rc" "$case/out"
    [ ! -s "$case/findings" ] || die "$id without faults: $(head -n1 "$case/findings")"
    fields_as_jq_reads_them "$case" || die "$id: status --json read otherwise than jq reads it: $(cat "$case/status")"
    for entry in "${errors[@]}"; do
      read -r names errnos <<<"$entry"
      for sys in ${names//,/ }; do
        if [ "$sys" = close ]; then
          for errno in $errnos; do close_points "$case/trace" "$unit" | sed "s/^/$id close $errno /"; done
          continue
        fi
        read -r before < <(awk -v s="$sys" '$1 == s { print $2 }' "$case/calls") || continue
        if [ "$sweep" = full ]; then
          for errno in $errnos; do echo "$id $sys $errno $((before + 1)) 1"; done
        else
          for errno in $errnos; do unit_points "$case/trace" "$unit" "$sys" | sed "s/^/$id $sys $errno /"; done
        fi
      done
    done
    while read -r sys before _; do
      [ $kills -eq 1 ] || continue
      [ "$sweep" = full ] || [[ " $quick_kills " == *" $sys "* ]] || continue
      if [ "$sweep" = full ]; then
        echo "$id $sys KILL $((before + 1)) 1"
      else
        unit_points "$case/trace" "$unit" "$sys" | sed "s/^/$id $sys KILL /"
      fi
    done <"$case/calls"
  done
}

main() {
  local kill_runs=1 runner=
  while [ $# -gt 1 ]; do
    case $1 in
      --no-kills) kill_runs=0 ;;
      --token-runner)
        runner=$(realpath "$2") || die "no emulated-token runner at $2"
        shift
        ;;
      *) break ;;
    esac
    shift
  done
  [ $# -eq 1 ] || die "usage: fault_sweep.sh [--no-kills] [--token-runner RUNNER] FIPSCTL"
  # The sweep's settings, fixed for the whole of it.
  readonly kills=$kill_runs token_runner=$runner
  fipsctl=$(realpath "$1")
  [ -x "$fipsctl" ] || die "no fipsctl at $1"
  readonly fipsctl
  readonly sweep=${FIPS_FAULT_SWEEP:-quick}
  case $sweep in quick | full) ;; *) die "FIPS_FAULT_SWEEP is quick or full, not '$sweep'" ;; esac
  if [ "${FIPS_TEST_QUICK:-0}" = 1 ]; then readonly stream_points=$kSampledPoints; else readonly stream_points=$kQuickPoints; fi
  command -v strace >/dev/null || die "strace is missing (scripts/deps.sh installs it)"
  local probe
  probe=$(strace -f -qq -o /dev/null -e inject=getpid:error=EIO true 2>&1) ||
    die "strace cannot trace a process here (no ptrace rights in this container?): $probe"

  work=$(mktemp -d "${TMPDIR:-/tmp}/fipsctl-faults.XXXXXX")
  readonly work
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/findings" "$work/runs"
  make_fixtures
  plan >"$work/streams"
  local jobs=${FIPS_FAULT_JOBS:-$(nproc)}
  echo "fault sweep ($sweep$([ "$stream_points" = $kQuickPoints ] || [ "$sweep" = full ] || echo ', sampled')$([ "$kills" -eq 1 ] || echo ', no kills')): $(wc -l <"$work/streams") streams, $jobs at a time"
  FAULT_WORK=$work FAULT_FIPSCTL=$fipsctl FAULT_TOKEN_RUNNER=$token_runner xargs -P "$jobs" -L 1 bash "$0" --stream <"$work/streams" ||
    die "a stream of the sweep could not run"

  local total
  # No findings leave no file to cat: that failure is no failure of the sweep.
  total=$({ cat "$work/findings"/* 2>/dev/null || true; } | wc -l)
  echo "fault sweep: $(awk '{ n += $1 } END { print n + 0 }' "$work/runs.count") runs, $total findings"
  [ "$total" -ne 0 ] || { echo "fault sweep passed"; return 0; }
  echo "command | injection | what was wrong | the injected call"
  sort -t'|' -k1,1 -k3,3 -s "$work/findings"/*
  [ -z "${FIPS_FAULT_KEEP:-}" ] || { trap - EXIT; echo "runs with findings kept in $work/runs"; }
  return 1
}

if [ "${1:-}" = --stream ]; then
  shift
  readonly work=$FAULT_WORK fipsctl=$FAULT_FIPSCTL token_runner=$FAULT_TOKEN_RUNNER
  stream "$@"
else
  main "$@"
fi
