#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The runner of jobs side by side (jobs.sh): a job that fails stops the
# other, with its child, a process that left its group, the job of a runner
# that it runs in its turn, and the Wine server of its prefix; nothing that
# either started is left; the failed job's log is shown whole, the table
# says which steps failed and which were stopped, the exit status is
# the failure's, and a job sees its runner's variables as they are, not
# the runner's own locals of the same names.
#   jobs_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The jobs: the sibling, in a Wine prefix, starts a child that carries no
# mark, a process that leaves its group as a daemon does (in a group whose
# leader has ended), and a runner of jobs in its turn, as .ci/run's
# releases are; its one job starts a child that carries no mark. Then the
# failing job starts a process that leaves its group too, writes two lines,
# the second with the runner's own variables as it sees them, and fails.
sibling() {
    export WINEPREFIX=$work/prefix
    env -u DELTATEMPO_JOBS sleep 300 &
    setsid sh -c 'sleep 301 &'
    bash "$0" inner "$work"
}
inner() {
    env -u DELTATEMPO_JOBS sleep 302 &
    : >"$work/started"
    wait
}
failing() {
    until [ -e "$work/started" ]; do sleep 0.01; done
    setsid sleep 303 &
    printf 'one line\nanother line: %s\n' "$name $row $start $nice $mark"
    return 3
}

# The runners, in scripts of their own, as .ci/run and releases.sh are.
if [ "${1:-}" = runner ] || [ "${1:-}" = inner ]; then
    work=$2
    # shellcheck source=tests/support/jobs.sh
    source "$here/jobs.sh"
    trap finish_jobs EXIT
    # The runner's own variables, which its jobs see as they are.
    name=own row=own start=own nice=own mark=own
    if [ "$1" = inner ]; then
        start_job "the inner job" inner
    else
        start_job "the sibling" sibling
        start_job "the failing job" failing
    fi
    wait_for_jobs
    exit 0
fi

work=$(mktemp -d)
mark=jobs_test_$$
# What is left of the runner's processes, which alone carry the mark.
left() {
    grep -lszx "DELTATEMPO_JOBS_TEST=$mark" /proc/[0-9]*/environ | tr -dc '0-9\n' || true
}
trap 'left | xargs -r kill -KILL 2>/dev/null || true; rm -rf "$work"' EXIT
# A Wine server that says which prefix's server it was asked to stop.
mkdir "$work/bin"
cat >"$work/bin/wineserver" <<EOF
#!/bin/sh
echo "\$WINEPREFIX \$*" >>"$work/wineserver"
EOF
chmod +x "$work/bin/wineserver"

status=0
# It takes a second at the most: a minute bounds a runner that does not
# stop the sibling.
output=$(env -u DELTATEMPO_STEPS DELTATEMPO_JOBS_TEST="$mark" PATH="$work/bin:$PATH" \
    timeout 60 bash "$0" runner "$work" 2>&1) || status=$?
expected="== the failing job: exit status 3; its log:
== the failing job
one line
another line: own own own own own
FAILED: the failing job
== the sibling stopped, as the failing job failed
== where the time went
step                                          seconds
the sibling                                   stopped
the failing job                                failed
the inner job                                 stopped
total (wall)                                        S"

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
((status == 3)) || fail "exit status $status, not the failed job's 3"
diff <(echo "$expected") <(sed -E 's/^(total \(wall\) +)[0-9]+$/\1S/' <<<"$output") ||
    fail "the runner's output, above as diff shows it (< expected, > output)"
[ -z "$(left)" ] || fail "processes left: $(left | xargs ps -o pid=,args= -p)"
[ "$(cat "$work/wineserver" 2>/dev/null)" = "$work/prefix -k" ] ||
    fail "wineserver not stopped once in the sibling's prefix: $(cat "$work/wineserver" 2>/dev/null)"
((failures == 0)) || exit 1
echo "the runner of jobs: the failure stops the other job and all that they started"
