#!/bin/bash
# Runs a cross-built board binary under qemu and checks its start-up errors.
#
# The binary must never reach this machine's real /dev/mem: every run that
# gets as far as opening it happens inside a private mount namespace whose
# /dev this script has replaced, and is checked before the binary starts.
# Where no such namespace can be made, the test reports itself skipped (77).
#
# usage: run_target.sh EMULATOR BINARY [--no-usage] [--version VERSION]
#   --no-usage: the binary takes no arguments (no usage-text case)
#   --version VERSION: `BINARY --version` prints "NAME VERSION" and opens nothing
set -u
emu=$1
bin=$2
shift 2
with_usage=1
version=""
while [ $# -gt 0 ]; do
    case $1 in
        --no-usage) with_usage=0 ;;
        --version) version=$2; shift ;;
    esac
    shift
done

fail=0
skip=""
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check() { # name expected-status expected-stdout expected-stderr
    local name=$1 want_rc=$2 want_out=$3 want_err=$4 rc out err
    rc=$(cat "$scratch/rc")
    out=$(cat "$scratch/out")
    err=$(cat "$scratch/err")
    if [ "$rc" != "$want_rc" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ]; then
        echo "FAIL $name: status $rc (want $want_rc)"
        echo "  stdout: $(printf '%q' "$out") (want $(printf '%q' "$want_out"))"
        echo "  stderr: $(printf '%q' "$err") (want $(printf '%q' "$want_err"))"
        fail=1
    else
        echo "ok   $name"
    fi
}

plain_run='"$emu" "$bin" "$@" >"$0.out" 2>"$0.err"; echo $? >"$0.rc"'

# Runs the binary with ARGS inside a fresh mount namespace whose /dev is an
# empty tmpfs, after running SETUP there (which may create /dev/mem) and
# GUARD, which must succeed before the binary may start; $run_script, when
# set, runs it instead of the plain run.
in_namespace() { # name setup guard args...
    local name=$1 setup=$2 guard=$3
    shift 3
    # The namespace's /dev/null is made before anything else is opened.
    unshare --mount --propagation private -- /bin/sh -c '
        mount -t tmpfs tmpfs /dev 2>/dev/null || exit 90
        mknod -m 666 /dev/null c 1 3 || exit 90
        '"$setup"' || exit 91
        '"$guard"' || exit 92
        emu=$1; bin=$2; shift 2
        '"${run_script:-$plain_run}"'
    ' "$scratch/x" "$emu" "$bin" "$@" </dev/null
    local rc=$?
    case $rc in
        0) mv "$scratch/x.out" "$scratch/out"; mv "$scratch/x.err" "$scratch/err"
           mv "$scratch/x.rc" "$scratch/rc"; return 0 ;;
        90) skip="$name: cannot replace /dev in a private mount namespace here" ;;
        91) skip="$name: cannot set up /dev/mem in the namespace" ;;
        92) skip="$name: the namespace's /dev/mem is not what the test needs" ;;
        *) skip="$name: cannot make a private mount namespace (unshare exit $rc)" ;;
    esac
    echo "skip $skip"
    return 1
}

if [ $with_usage = 1 ]; then
    # Without an argument nothing is opened, so no namespace is needed.
    "$emu" "$bin" >"$scratch/out" 2>"$scratch/err" </dev/null
    echo $? >"$scratch/rc"
    check "no argument: usage" 1 "Usage: quarnel <m|s>
    m: Music player
    s: Stress test" ""
fi

# --version, in a namespace without /dev/mem in case it went on to open it.
if [ -n "$version" ] && in_namespace "--version" "true" "[ ! -e /dev/mem ]" --version; then
    check "--version" 0 "$(basename "$bin") $version" ""
fi

args=()
[ $with_usage = 1 ] && args=(m)

if in_namespace "no /dev/mem" "true" "[ ! -e /dev/mem ]" "${args[@]}"; then
    check "no /dev/mem" 2 "" "error: failed to open /dev/mem: No such file or directory"
fi

# /dev/mem as the null device: it opens, but cannot be mapped.
if in_namespace "/dev/mem is /dev/null" "mknod -m 600 /dev/mem c 1 3" \
    '[ "$(stat -c %t:%T /dev/mem)" = "1:3" ]' "${args[@]}"; then
    check "/dev/mem is /dev/null" 2 "" "error: mmap failed: No such device"
fi

# Stdout to a file, the way a log or a service's journal takes it, and the
# process killed after the bring-up, the only way it ever ends: every progress
# line must be in the file. /dev/mem is a sparse file as large as the register
# window's end, mapped like the real one; a loop keeps the SSI status word at
# "FIFO has room, not busy" (the start-up writes it to zero), so the transfers
# go through.
status_word=$((0x10000000 + 0x43000 + 0xC))
progress="mmap done
pb07 as output
pb10 as output
XHAL_SPI_Init, wait
ST7789_Init"
last="ST7789_Init"
if [ $with_usage = 1 ]; then
    progress="$progress
lvgl init"
    last="lvgl init"
fi
killed=$(cat <<EOF
    (while :; do
        printf '\010' | dd of=/dev/mem bs=1 seek=$status_word conv=notrunc status=none
        sleep 0.01
    done) &
    keeper=\$!
    "\$emu" "\$bin" "\$@" >"\$0.out" 2>"\$0.err" &
    prog=\$!
    # Up to a minute for the bring-up: a guard against a stuck run, not a measure.
    i=0
    while [ \$i -lt 600 ] && ! grep -qx "$last" "\$0.out"; do sleep 0.1; i=\$((i + 1)); done
    kill -TERM \$prog; wait \$prog 2>/dev/null
    echo \$? >"\$0.rc"
    kill \$keeper; wait \$keeper 2>/dev/null
    exit 0
EOF
)
if run_script=$killed in_namespace "stdout to a file, killed" \
    "truncate -s $((0x18000000)) /dev/mem && chmod 600 /dev/mem" "[ -f /dev/mem ]" \
    "${args[@]}"; then
    check "stdout to a file, killed after the bring-up" 143 "$progress" ""
fi

[ $fail = 1 ] && exit 1
[ -n "$skip" ] && exit 77
exit 0
