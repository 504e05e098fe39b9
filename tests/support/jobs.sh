# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What .ci/run and tests/release/releases.sh share: steps, each timed in
# one table; jobs that run side by side, each a step with a log of its own,
# the first to fail stopping the others; and a clone at a commit.
#   source tests/support/jobs.sh; trap finish_jobs EXIT
# shellcheck shell=bash

# The table, in the folder DELTATEMPO_STEPS: a row a step in "times",
# written when it ends; and a file a step that is running, whose row says
# "failed" until it ends, so that the table of a run that stops shows
# where. A script that runs as a step inherits the folder and writes its
# steps' rows there too, and its jobs' logs; the script that made the
# folder prints the table and removes it.
if [ -z "${DELTATEMPO_STEPS:-}" ]; then
    DELTATEMPO_STEPS=$(mktemp -d "${TMPDIR:-/tmp}/deltatempo-steps.XXXXXX")
    export DELTATEMPO_STEPS
    jobs_own_table=true
else
    jobs_own_table=false
fi
jobs_logs=$(mktemp -d "$DELTATEMPO_STEPS/logs.XXXXXX")
jobs_started=0
steps_begun=0
# Of each job running, by its process ID: its name, its log and its mark.
declare -A job_names=() job_logs=() job_marks=()

# step NAME COMMAND...: runs COMMAND, timed.
step() {
    begin_step "$1" "${DELTATEMPO_JOBS:-}"
    timed_step "$1" "$step_row" "$SECONDS" "${@:2}"
}

# Writes the row of the step NAME that begins, in the jobs MARKS, in a
# file of its own, $step_row: named by when it began, so that the rows of
# those running are in that order, and with the marks, which say whether
# a job that is stopped was running it.
begin_step() {
    step_row=$DELTATEMPO_STEPS/running.${EPOCHREALTIME//[!0-9]/}.$BASHPID.$((++steps_begun))
    printf '%s\tfailed\t%s\n' "$1" "$2" >"$step_row"
}

# timed_step NAME ROW START COMMAND...: runs COMMAND as the step NAME,
# begun at START, whose row is ROW; its time in the table if it ends well.
# Its locals, which COMMAND sees as bash scopes them, take names that no
# caller's own variables have.
timed_step() {
    local jobs_step_name=$1 jobs_step_row=$2 jobs_step_start=$3
    shift 3
    echo "== $jobs_step_name"
    "$@"
    printf '%s\t%d\n' "$jobs_step_name" "$((SECONDS - jobs_step_start))" >>"$DELTATEMPO_STEPS/times"
    rm -f "$jobs_step_row"
}

print_step_times() {
    local name seconds
    echo "== where the time went"
    printf '%-44s %8s\n' step seconds
    while IFS=$'\t' read -r name seconds _; do
        printf '%-44s %8s\n' "$name" "$seconds"
    done < <(cat "$DELTATEMPO_STEPS/times" "$DELTATEMPO_STEPS"/running.* 2>/dev/null)
    printf '%-44s %8d\n' "total (wall)" "$SECONDS"
}

# start_job [--lowered] NAME COMMAND...: runs COMMAND as the step NAME in
# the background, its output in a log of its own, in a process group of its
# own, at a lower priority if asked. Every process that it starts carries
# its mark in DELTATEMPO_JOBS, also those that leave its group.
start_job() {
    local jobs_nice=0 jobs_name jobs_mark
    if [ "$1" = --lowered ]; then
        jobs_nice=10
        shift
    fi
    jobs_name=$1
    shift
    jobs_mark=$$_$((++jobs_started))
    # Its row begun here, as the jobs' own processes may begin in any order.
    begin_step "$jobs_name" "${DELTATEMPO_JOBS:-:}$jobs_mark:"
    set -m
    (
        export DELTATEMPO_JOBS="${DELTATEMPO_JOBS:-:}$jobs_mark:"
        ((jobs_nice == 0)) || renice -n "$jobs_nice" -p "$BASHPID" >/dev/null
        timed_step "$jobs_name" "$step_row" "$SECONDS" "$@"
    ) >"$jobs_logs/$jobs_started.log" 2>&1 </dev/null &
    set +m
    job_names[$!]=$jobs_name
    job_logs[$!]=$jobs_logs/$jobs_started.log
    job_marks[$!]=$jobs_mark
}

# Waits for the jobs, showing each one's log whole when it ends. The first
# to fail stops the others, and its exit status is returned.
wait_for_jobs() {
    local pid status name
    while ((${#job_names[@]} > 0)); do
        status=0
        wait -n -p pid "${!job_names[@]}" || status=$?
        name=${job_names[$pid]}
        echo "== $name: exit status $status; its log:"
        cat "${job_logs[$pid]}"
        if ((status != 0)); then
            echo "FAILED: $name" >&2
            # What it left running ends with it.
            end_job "$pid"
            forget_job "$pid"
            stop_jobs "as $name failed"
            return "$status"
        fi
        forget_job "$pid"
    done
}

# Stops every job still running, saying that it stopped and WHY; the rows
# of the steps that it was running say "stopped".
stop_jobs() {
    local why=$1 pid mark
    for pid in "${!job_names[@]}"; do
        echo "== ${job_names[$pid]} stopped, $why"
        mark=${job_marks[$pid]}
        end_job "$pid"
        wait "$pid" 2>/dev/null || true
        sed -i "s/\tfailed\t\(.*:$mark:\)/\tstopped\t\1/" "$DELTATEMPO_STEPS"/running.* 2>/dev/null || true
        forget_job "$pid"
    done
}

forget_job() {
    unset "job_names[$1]" "job_logs[$1]" "job_marks[$1]"
}

# Ends all that the job PID runs: its process group, the processes that
# carry its mark, which may have left the group, the groups that these lead
# (those of the jobs of a script that it runs), and the Wine servers of the
# prefixes of all of these.
end_job() {
    local mark=${job_marks[$1]} groups=("$1") process stat group prefix processes
    local -A prefixes=()
    mapfile -t processes < <(marked "$mark")
    for process in "${processes[@]}"; do
        { read -r stat <"/proc/$process/stat"; } 2>/dev/null || continue
        read -r _ _ group _ <<<"${stat##*) }"
        ((group != process)) || groups+=("$group")
    done
    for process in "${processes[@]}" $(pgrep -g "$(IFS=,; echo "${groups[*]}")"); do
        prefix=$(sed -zn 's/^WINEPREFIX=//p' "/proc/$process/environ" 2>/dev/null | tr -d '\0') || true
        [ -z "$prefix" ] || prefixes[$prefix]=1
    done
    for group in "${groups[@]}"; do
        kill -TERM -- "-$group" 2>/dev/null || true
    done
    for prefix in "${!prefixes[@]}"; do
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    done
    # Those that left the groups, until none is left; after 5 s, killed.
    for _ in {1..50}; do
        mapfile -t processes < <(marked "$mark")
        ((${#processes[@]} > 0)) || break
        kill -TERM "${processes[@]}" 2>/dev/null || true
        sleep 0.1
    done
    mapfile -t processes < <(marked "$mark")
    for group in "${groups[@]}"; do
        kill -KILL -- "-$group" 2>/dev/null || true
    done
    kill -KILL "${processes[@]}" 2>/dev/null || true
}

# The processes that carry MARK, alive: a zombie's environment reads empty.
marked() {
    grep -lszx "DELTATEMPO_JOBS=.*:$1:.*" /proc/[0-9]*/environ | tr -dc '0-9\n' || true
}

# At the end of the script: the jobs still running stopped, the table
# printed where this script made it, and the logs removed.
finish_jobs() {
    stop_jobs "as ${0##*/} ended"
    if $jobs_own_table; then
        print_step_times
        rm -rf "$DELTATEMPO_STEPS"
    else
        rm -rf "$jobs_logs"
    fi
}

# A clone of REPOSITORY in FOLDER, made afresh, with COMMIT checked out.
clone_at() {
    local repository=$1 commit=$2 folder=$3
    rm -rf "$folder"
    git clone -q "$repository" "$folder"
    git -C "$folder" checkout -q "$commit"
}
