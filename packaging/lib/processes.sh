# shellcheck shell=bash
# Finding what a step left running, for the checks (packaging/checks/lib.sh)
# and CI (.ci/run), which both fail on a process that outlives what started it.

# processes_of MARK FOLDER [PID...]: the processes still running that carry
# MARK (VARIABLE=VALUE) in their environment, or name FOLDER or a path in it
# there (as WINEPREFIX) or on their command line (as gpg-agent's --homedir),
# or work in it; one "pid command" a line. Not this shell, those that started
# it, nor the PIDs given. Only builtins read /proc, so the reading starts
# nothing that it would find; so call it alone, not in a pipe, whose other
# commands it would find.
processes_of() {
  local mark=$1 folder=$2 ancestors=" $BASHPID " pid=$$ line dir entry mine environment command cwd
  shift 2
  ancestors+="$* "
  while [ "$pid" -gt 1 ] && [ -r "/proc/$pid/status" ]; do
    ancestors+="$pid "
    while read -r line; do
      if [[ $line == PPid:* ]]; then pid=${line#PPid:} pid=${pid//[[:space:]]/} && break; fi
    done <"/proc/$pid/status"
  done
  for dir in /proc/[0-9]*; do
    [[ $ancestors != *" ${dir#/proc/} "* ]] || continue
    # A process that ended meanwhile, or another user's, is none of these.
    { mapfile -d '' -t environment <"$dir/environ" && mapfile -d '' -t command <"$dir/cmdline"; } 2>/dev/null ||
      continue
    cwd=$(readlink "$dir/cwd" 2>/dev/null) || cwd=
    mine=no
    [[ $cwd != "$folder" && $cwd != "$folder/"* ]] || mine=yes
    for entry in "${environment[@]}"; do [[ $entry != "$mark" && $entry != *=*"$folder/"* ]] || mine=yes; done
    for entry in "${command[@]}"; do [[ $entry != *"$folder" && $entry != *"$folder/"* ]] || mine=yes; done
    [ "$mine" = no ] || echo "${dir#/proc/} ${command[*]:0:6}"
  done
}
