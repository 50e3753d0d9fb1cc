#!/usr/bin/env bash
# shellcheck disable=SC2016 # awk's and the commands' own variables, not this shell's
# README.md's commands of one way to get the program, read from it and run as
# they are, in order, as the user README names, with the signed copy's files
# (the sign/gpg fixture's) in the folder they run in: readme.sh CHANNEL,
# CHANNEL one of those of the table below. They run as root (sudo being the
# command itself where sudo is not installed, as README tells root), or as an
# ordinary user, made for the check, in a login shell: in a root of the
# machine's own files under an overlay, so that neither the install nor the
# user touch the machine. Every command succeeds; a command that is the program
# alone writes the report; after the last, the program is not found, and the
# root is as it was before the first, but for the logs, caches and package
# databases that the tools keep (the machine's own apt and dpkg hooks are
# cleared there: what they do is not README's), and the user's own files that a tool keeps
# for itself beyond the program (pipx's shared pip, its logs and its empty
# folders, and the PATH that pipx ensurepath set up). A question a command asks is answered yes, as README's
# user does. Each ```sh block runs in a login shell of its own, as in
# a new terminal, from the folder of the files; the release's placeholder
# address is none that answers, so a block that names it is not run, and
# README's example address of a local server, http://127.0.0.1:8000, is this
# check's server. readme.sh CHANNEL ROOT runs them over the system in the
# folder ROOT instead of the machine's own (a minimal Debian that debootstrap
# made, say), with the packages README names for the channel installed in it.
# The Windows channels' ```bat blocks are typed instead into new consoles under
# Wine (run_in_consoles, below), where the prefix's Program Files and PATH, and
# the folder of the files, are what must be as before.
# A mount namespace of its own first, where one can be made (lib.sh then
# empties the work folder, inside it).
if [ -z "${README_NAMESPACE-}" ] && [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  README_NAMESPACE=yes exec unshare --mount --propagation private bash "$0" "$@"
fi
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
channel=$1
lower=${2:-}
# channel | README.md's heading | who runs the commands | words, ;-separated,
# one of which every block it runs holds (- for any block) | the folders its
# tool keeps for itself (what they hold is listed on its own)
channels='deb|Debian and Ubuntu|root|-|
rpm|Fedora, RHEL and openSUSE|root|rpm --import;dnf |
tgz|Any Linux, with the .tar.gz|root|-|
installer|Any Linux, with the installer|user|--base-url|
installer-from|Any Linux, with the installer|user|release-key.asc|
pipx|pip and pipx|user|pipx|~/.local ~/.local/bin ~/.local/pipx ~/.local/pipx/venvs
venv|pip and pipx|user|venv|
pacman|Arch Linux and the AUR|root|pacman -U|/var/lib/pacman/local
aur|Arch Linux and the AUR|user|cp |/var/lib/pacman/local
msi|Windows, with the .msi|console|-|
zip|Windows, with the .zip|console|-|'
row=$(awk -F '|' -v channel="$channel" '$1 == channel' <<<"$channels")
[ -n "$row" ] || fail "no channel $channel"
IFS='|' read -r _ heading who words kept <<<"$row"
[ "$who" = console ] || [ "$(id -u)" -eq 0 ] || skip "not root, so no root of the machine's files can be mounted for README's commands"
signed=$CHECK_ROOT/sign/gpg/release
[ -d "$signed" ] || fail "no signed copy of the release in $signed (the sign/gpg fixture)"

language='sh'
[ "$who" != console ] || language=bat
# README's blocks under the heading, each as block-N in the work folder.
[ "$(readme_blocks "$heading" "$language" "$work")" -gt 0 ] || fail "README.md has no commands under '$heading'"

# Windows' channels: each ```bat block is typed, a line at a time, into a new
# console (cmd, under Wine, in a fresh prefix) that opens in the folder of the
# files; the .zip is first unzipped where Windows' Extract All puts it, a folder
# of its name beside it. Wine gives a console started from outside it the
# environment that the registry holds then, as Windows gives a console opened
# after an install, so a PATH that an install set is seen in the next console
# and not in the one it ran in.
# console_input N: block N as typed, each line between markers that show its
# output and its ERRORLEVEL (reset first, as "(call )" does), in CR LF lines.
console_input() {
  local i=0 command
  while IFS= read -r command; do
    i=$((i + 1))
    printf '%s\n' "$command" >"$work/command-$1-$i"
    printf '(call )\r\necho @@ %s\r\n%s\r\necho @@ %s %%ERRORLEVEL%%\r\n' "$i" "$command" "$i"
  done <"$work/block-$1"
  printf 'exit 0\r\n'
}
# in_console INPUT OUTPUT: a new console in the folder of the files, reading
# INPUT as typed lines (a file: Wine's cmd reads a pipe's first line alone);
# its output, with its errors, in OUTPUT.
in_console() {
  (cd "$wine_work/download" && in_c_locale timeout 300 "$wine" cmd /q <"$1" >"$2" 2>&1)
}
# console_echo NAME...: the values of those variables in a new console, a line each.
console_echo() {
  local variable
  for variable in "$@"; do printf 'echo @@ %%%s%%\r\n' "$variable"; done >"$work/echo-input"
  printf 'exit 0\r\n' >>"$work/echo-input"
  in_console "$work/echo-input" "$work/echo-output"
  tr -d '\r' <"$work/echo-output" | sed -n 's/^@@ //p'
}
# program_found: the files that a new console in the folder of the files runs
# for the program's name: its name with an extension of PATHEXT, in that folder
# or one of PATH. They are looked for, not typed: given a PATH with an empty
# part, as Wine's msiexec leaves it, Wine's cmd says nothing of a command it
# does not find.
program_found() {
  local variables folders=() folder extensions=() extension
  variables=$(console_echo PATH PATHEXT)
  IFS=';' read -ra folders <<<"$(sed -n 1p <<<"$variables")"
  IFS=';' read -ra extensions <<<"$(sed -n 2p <<<"$variables")"
  for folder in "$work/download" "${folders[@]}"; do
    [ -n "$folder" ] || continue
    [[ $folder == /* ]] || folder=$(in_c_locale "$wine" winepath -u "$folder" | tr -d '\r')
    [ -d "$folder" ] || continue
    for extension in "${extensions[@]}"; do
      find "$folder" -maxdepth 1 -type f -iname "$name$extension"
    done
  done
}
# console_state: what the folder of the files and Program Files hold, and the
# PATH of a new console; a ";" that Wine's msiexec leaves at PATH's end, where
# it removed a part, is no part.
console_state() {
  echo "PATH $(console_echo PATH | sed 's/;$//')"
  (cd "$work/download" && find . -printf 'download %y %P\n')
  (cd "$WINEPREFIX/drive_c" && find "Program Files" "Program Files (x86)" -printf '%y %p\n') | in_c_locale sort
}
# run_in_consoles: the channel's blocks, each in a new console: every line
# succeeds, one that is the program alone writes the report, and after the last
# the program is not found and the state is as it was.
run_in_consoles() {
  local n=0 i last status level before after zip found
  mkdir "$work/download"
  cp -al "$signed/." "$work/download/"
  wine_prefix "$work/wine"
  wine=$(wine_loader)
  wine_work=$(wine_link work)
  sed 's/$/\r/' "$report" >"$work/report-crlf"
  before=$(console_state)
  if [ "$channel" = zip ]; then
    zip=$(release_file zip "$windows")
    unzip -q "$work/download/$zip" -d "$work/download/${zip%.zip}"
  fi
  while [ -e "$work/block-$((n + 1))" ]; do
    n=$((n + 1))
    echo "console $n: $(paste -sd'&' "$work/block-$n")"
    console_input "$n" >"$work/input-$n"
    status=0
    in_console "$work/input-$n" "$work/out-$n" || status=$?
    tr -d '\r' <"$work/out-$n"
    last=$(wc -l <"$work/block-$n")
    for ((i = 1; i <= last; i++)); do
      level=$(sed -n "s/^@@ $i \([0-9-]*\)\r\$/\1/p" "$work/out-$n")
      [ "$level" = 0 ] || fail "README.md's '$(cat "$work/command-$n-$i")' fails (ERRORLEVEL ${level:-not reached}): $(tr -d '\r' <"$work/out-$n")"
      # The program alone, by its name or its path, with .exe or without.
      grep -qxE "([^ ]*\\\\)?$name(\.exe)?" "$work/command-$n-$i" || continue
      awk -v step="$i" '$0 == "@@ " step "\r" { on = 1; next } /^@@ [0-9]+ / { on = 0 } on' "$work/out-$n" >"$work/report-$n-$i"
      cmp -s "$work/report-$n-$i" "$work/report-crlf" ||
        fail "README.md's '$(cat "$work/command-$n-$i")' does not write the report: $(cat "$work/report-$n-$i")"
      ok "README.md's '$(cat "$work/command-$n-$i")' writes the report"
      # Run by name from the folder of the files: the search for it after the
      # last command must find it now.
      [[ $(cat "$work/command-$n-$i") == *\\* ]] || grep -qi '^cd ' "$work/block-$n" || [ -n "$(program_found)" ] ||
        fail "a new console runs $name by name, but it is not found in its folder or on its PATH"
    done
    [ "$status" -eq 0 ] || fail "the console of README.md's block $n ended with status $status: $(tr -d '\r' <"$work/out-$n")"
  done
  found=$(program_found)
  [ -z "$found" ] || fail "after README's last command, a new console still finds $name: $found"
  after=$(console_state)
  [ "$after" = "$before" ] ||
    fail "README.md's commands under '$heading' left the prefix changed:"$'\n'"$(in_c_locale diff <(echo "$before") <(echo "$after") || true)"
  ok "README.md's $n blocks of commands under '$heading', each in a new console under Wine, install, run and remove it, leaving the prefix as it was"
}
[ "$who" != console ] || { run_in_consoles; exit 0; }

[ -n "${README_NAMESPACE-}" ] || skip "no mount namespace can be made here"
# The root: the machine's own files, under an overlay whose changes go to
# upper/, in the check's mount namespace.
mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
# The user's files, in the folder the commands run in (hard links: no command
# there changes a file it downloaded).
mkdir -p "$work/upper/download"
cp -al "$signed/." "$work/upper/download/"
root=$work/root
machine_root "$root" "$work/upper" "$work/overlay-work" "${lower:-/}"
user=reader
kept=${kept//\~/\/home\/$user}
if [ "$who" = user ]; then
  in_root useradd --create-home --shell /bin/bash "$user" >>"$work/log" 2>&1 || fail "useradd: $(cat "$work/log")"
  in_root chown "$user:" /download
  # sudo as Debian sets it up for the first user (group sudo), but for the
  # password it would ask on a terminal, which a check has none of.
  in_root usermod --append --groups sudo "$user"
  echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
fi
# The setting-up a system of README's kind has had before: the licences'
# folder that Fedora's filesystem package owns, and no other;
if [ "$channel" = rpm ]; then
  in_root mkdir -p /usr/share/licenses
fi
# no_machine_hooks: apt's hooks cleared, after every file that may set one (its
# parts, then its main file), and dpkg's invoke hooks commented out.
no_machine_hooks() {
  local hook file
  for hook in DPkg::Pre-Invoke DPkg::Post-Invoke DPkg::Post-Invoke-Success DPkg::Pre-Install-Pkgs \
    APT::Update::Pre-Invoke APT::Update::Post-Invoke APT::Update::Post-Invoke-Success; do
    echo "#clear $hook;"
  done >"$work/no-hooks.conf"
  cp "$work/no-hooks.conf" "$root/etc/apt/apt.conf.d/zzzz-readme-check-no-hooks"
  [ ! -f "$root/etc/apt/apt.conf" ] || cat "$work/no-hooks.conf" >>"$root/etc/apt/apt.conf"
  for file in "$root/etc/dpkg/dpkg.cfg" "$root"/etc/dpkg/dpkg.cfg.d/*; do
    if [ -f "$file" ] && grep -qE '^[[:space:]]*(pre|post)-invoke' "$file"; then
      sed -i -E 's/^[[:space:]]*(pre|post)-invoke/# &/' "$file"
    fi
  done
}
# The machine's own hooks of apt and dpkg (a Post-Invoke that records each run,
# as adequate's does) act on any install, README's or not, so in the root they
# are cleared: what changes is then what README's commands do. The check's own
# stand-in hook, set first, would leave a file if any hook still ran.
if [ "$heading" = "Debian and Ubuntu" ]; then
  printf 'DPkg::Post-Invoke { "touch /var/lib/readme-check-hook-ran"; };\n' >"$root/etc/apt/apt.conf.d/00readme-check-hook"
  no_machine_hooks
fi
# pacman's keyring.
if [ "$heading" = "Arch Linux and the AUR" ]; then
  run_logged in_root pacman-key --init
  at_exit in_root gpgconf --homedir /etc/pacman.d/gnupg --kill all
fi

# for_channel BLOCK: whether BLOCK holds one of the channel's words.
for_channel() {
  local word
  [ "$words" != - ] || return 0
  while IFS= read -r -d ';' word; do
    grep -qF -- "$word" "$1" && return 0
  done <<<"$words;"
  return 1
}

# The server of the installer's address.
if [ "$words" = --base-url ]; then
  mkdir -p "$work/www"
  ln -s "$signed" "$work/www/$version"
  serve_folder "$work/www" "$work/server.log"
  port=$(served_port "$work/server.log")
fi

# state: what the overlay holds, that is what changed in the root, less what
# the tools keep for themselves: each entry but those the same as the
# system's own (a folder the overlay copied up to make a file in it, which is
# gone again, is such).
state() {
  local type mode owner entry own
  while read -r type mode owner entry; do
    if [ "$type" = d ] && [[ " $kept " == *" ${entry#.} "* ]]; then
      continue
    fi
    own=$lower${entry#.}
    if [ "$type" != c ] && [ -e "$own" ] && [ "$(stat -c '%F %a %U' "$own")" = "$(stat -c '%F %a %U' "$work/upper/$entry")" ] &&
      { [ "$type" = d ] || cmp -s "$own" "$work/upper/$entry"; }; then
      continue
    fi
    echo "$type $mode $owner $entry"
  done < <(changed)
}
# changed: the overlay's entries, less what the tools keep for themselves.
changed() {
  (cd "$work/upper" && find . \( -path ./download -o -path ./commands -o -path ./var/log -o -path ./var/cache \
    -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./root/.rpmdb -o -path ./var/lib/dnf -o -path ./var/lib/pacman/sync -o -path ./var/lib/pacman/local/ALPM_DB_VERSION -o -path ./etc/pacman.d/gnupg \
    -o -path "./home/$user/.cache" -o -path "./home/$user/.local/state" -o -path "./home/$user/.local/share/pipx/shared" \
    -o -path "./home/$user/.local/share/pipx/py" -o -path "./home/$user/.local/share/pipx/logs" \
    -o -path "./home/$user/.local/pipx/shared" -o -path "./home/$user/.local/pipx/.cache" -o -path "./home/$user/.local/pipx/logs" \
    -o -path "./home/$user/.bashrc" -o -path "./home/$user/.bash_history" -o -path "./home/$user/.sudo_as_admin_successful" -o -path "./home/$user/.python_history" \) -prune \
    -o -printf '%y %m %u %p\n' | in_c_locale sort)
}
before=$(state)

fingerprint=$(cat "$CHECK_ROOT/sign/gpg/fingerprint")
mkdir "$work/upper/commands"
# Each command's own answers: one that reads ahead takes none of the next's.
for _ in $(seq 100); do echo y; done >"$work/upper/commands/yes"
n=0 ran=0
while [ -e "$work/block-$((n + 1))" ]; do
  n=$((n + 1))
  block=$work/block-$n
  if grep -qF "$(fact base_url)" "$block"; then
    echo "not run, since nothing answers at the placeholder address: $(paste -sd';' "$block")"
    continue
  fi
  if ! for_channel "$block"; then
    echo "not run for $channel, holding none of its words ($words): $(paste -sd';' "$block")"
    continue
  fi
  ran=$((ran + 1))
  # Each command, marked, so that its own output can be read.
  {
    echo 'set -e'
    [ "$who" = user ] || echo 'command -v sudo >/dev/null || sudo() { "$@"; }'
    echo 'cd /download'
    i=0
    while IFS= read -r command; do
      i=$((i + 1))
      command=${command//FINGERPRINT/$fingerprint}
      [ -z "${port-}" ] || command=${command//http:\/\/127.0.0.1:8000/http://127.0.0.1:$port}
      printf '%s\n' "$command" >"$work/command-$n-$i"
      printf 'echo "@@ %s"\n{\n%s\n} </commands/yes\n' "$i" "$command"
    done <"$block"
  } >"$work/upper/commands/$n.sh"
  status=0
  if [ "$who" = user ]; then
    in_root runuser --login "$user" --whitelist-environment=CHECK_WORK -c "bash /commands/$n.sh" \
      >"$work/out-$n" 2>&1 </dev/null || status=$?
  else
    in_root bash --login "/commands/$n.sh" >"$work/out-$n" 2>&1 </dev/null || status=$?
  fi
  cat "$work/out-$n"
  last=$(sed -n 's/^@@ \([0-9]*\)$/\1/p' "$work/out-$n" | tail -1)
  [ "$status" -eq 0 ] || fail "README.md's '$(cat "$work/command-$n-${last:-1}")' fails (status $status): $(sed -n "/^@@ ${last:-1}\$/,\$p" "$work/out-$n")"
  for ((i = 1; i <= last; i++)); do
    # The program alone, by its name or its path.
    grep -qxE "([^ ]*/)?$name" "$work/command-$n-$i" || continue
    awk -v step="$i" '/^@@ [0-9]+$/ { on = ($2 == step); next } on' "$work/out-$n" >"$work/report-$n-$i"
    cmp -s "$work/report-$n-$i" "$report" ||
      fail "README.md's '$(cat "$work/command-$n-$i")' does not write the report: $(cat "$work/report-$n-$i")"
    ok "README.md's '$(cat "$work/command-$n-$i")' writes the report"
  done
done
[ "$ran" -gt 0 ] || fail "README.md has no commands for $channel under '$heading'"
if [ "$who" = user ]; then
  found=$(in_root runuser --login "$user" -c "command -v $name" 2>&1) && fail "after README's last command, $name is still found: $found"
else
  found=$(in_root bash --login -c "command -v $name" 2>&1) && fail "after README's last command, $name is still found: $found"
fi
after=$(state)
[ "$after" = "$before" ] ||
  fail "README.md's commands under '$heading' left the root changed:"$'\n'"$(in_c_locale diff <(echo "$before") <(echo "$after") || true)"
ok "README.md's $ran blocks of commands under '$heading', run as $who, install, run and remove it, leaving the root as it was"
