# A package format's listing as entries.sh's entries, "PATH TYPE MODE OWNER[ -> TARGET]":
# format tar (GNU tar -tv --numeric-owner --full-time), zip (zipinfo) or rpm
# (rpm -qp's FILEMODES:perms, user/group, name, a tab and the link target); or mode,
# which gives each line's first field, ls's mode letters, in octal.
# ls's mode letters as four octal digits, the set-ID, set-GID and sticky bits first.
function octal(perms,   special, digits, i, bits, letter) {
  special = 0
  digits = ""
  for (i = 0; i < 3; i++) {
    bits = 0
    if (substr(perms, 2 + 3 * i, 1) == "r") bits += 4
    if (substr(perms, 3 + 3 * i, 1) == "w") bits += 2
    letter = substr(perms, 4 + 3 * i, 1)
    if (letter ~ /[xst]/) bits += 1
    if (letter ~ /[sS]/) special += (i == 0 ? 4 : 2)
    if (letter ~ /[tT]/) special += 1
    digits = digits bits
  }
  return special digits
}
function kind(perms,   letter) {
  letter = substr(perms, 1, 1)
  return letter == "-" ? "f" : letter
}
# The line but its first COUNT fields.
function after(line, count,   i) {
  for (i = 0; i < count; i++) sub(/^ *[^ ]+ +/, "", line)
  return line
}
format == "tar" {
  path = after($0, 5)
  link = ""
  if (substr($1, 1, 1) == "l" && index(path, " -> ")) {
    link = " -> " substr(path, index(path, " -> ") + 4)
    path = substr(path, 1, index(path, " -> ") - 1)
  } else if (substr($1, 1, 1) == "h" || index(path, " link to ")) {
    link = " => " substr(path, index(path, " link to ") + 9)
    path = substr(path, 1, index(path, " link to ") - 1)
  }
  print path, kind($1), octal($1), $2 link
  next
}
format == "zip" && $2 ~ /^[0-9]+\.[0-9]+$/ {
  print after($0, 8), kind($1), octal($1), "-"
  next
}
format == "rpm" {
  split($0, parts, "\t")
  path = after(parts[1], 2)
  print path, kind($1), octal($1), $2 (parts[2] == "" ? "" : " -> " parts[2])
}
format == "mode" { print octal($1) }
