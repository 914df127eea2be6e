#!/bin/bash
# Runs a cross-built board binary under qemu and checks its start-up errors.
#
# The binary must never reach this machine's real /dev/mem: every run that
# gets as far as opening it happens inside a private mount namespace whose
# /dev this script has replaced, and is checked before the binary starts.
# Where no such namespace can be made, the test reports itself skipped (77).
#
# usage: run_target.sh EMULATOR BINARY [--no-usage]
#   --no-usage: the binary takes no arguments (no usage-text case)
set -u
emu=$1
bin=$2
with_usage=1
[ "${3:-}" = "--no-usage" ] && with_usage=0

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

# Runs the binary with ARGS inside a fresh mount namespace whose /dev is an
# empty tmpfs, after running SETUP there (which may create /dev/mem) and
# GUARD, which must succeed before the binary may start.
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
        "$emu" "$bin" "$@" >"$0.out" 2>"$0.err"
        echo $? >"$0.rc"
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

[ $fail = 1 ] && exit 1
[ -n "$skip" ] && exit 77
exit 0
