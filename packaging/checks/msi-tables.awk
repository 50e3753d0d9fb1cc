# Checks every value of an .msi's tables against its _Validation table, as
# Windows Installer's ICE03 does: a row for every column, no empty value where
# none may be, integers within their bounds, values of their set, keys that
# name rows of the tables they point into, and values of their category
# (Identifier, Guid, Filename, DefaultDir, Version, Language, ...). Reads lines
# "<table> US <line number> US <line of msiinfo export>", US being \037, and
# prints one problem a line.
BEGIN { FS = "\037" }
{
  table = $1; n = $2; line = $0
  sub(/^[^\037]*\037[^\037]*\037/, "", line)
  count = split(line, fields, "\t")
  if (n == 1) { columns[table] = count; for (i = 1; i <= count; i++) name[table, i] = fields[i]; tables[table] = 1 }
  else if (n == 2) { for (i = 1; i <= count; i++) type[table, i] = fields[i] }
  else if (n > 3) {
    rows[table]++
    for (i = 1; i <= columns[table]; i++) value[table, rows[table], i] = (i <= count ? fields[i] : "")
  }
}
# (No {m,n} in the patterns: mawk, Debian's awk, has none.)
function short_name(s,   parts, count) {
  count = split(s, parts, ".")
  if (count > 2 || length(parts[1]) < 1 || length(parts[1]) > 8 || (count == 2 && length(parts[2]) > 3)) return 0
  return s !~ /[][ \\?|><:\/*"+,;=]/
}
function file_name(s,   parts) {
  if (split(s, parts, "|") > 2) return 0
  return short_name(parts[1]) && (parts[2] == "" || parts[2] !~ /[\\?|><:\/*"]/)
}
function of_category(v, category,   sides, i) {
  if (category == "Identifier" || category == "Property") return v ~ /^[A-Za-z_][A-Za-z0-9_.]*$/
  if (category == "UpperCase") return v !~ /[a-z]/
  if (category == "Guid") {
    return length(v) == 38 && v ~ /^[{][0-9A-F-]+[}]$/ && substr(v, 10, 1) == "-" && substr(v, 15, 1) == "-" &&
      substr(v, 20, 1) == "-" && substr(v, 25, 1) == "-" && gsub(/-/, "-", v) == 4
  }
  if (category == "Filename") return file_name(v)
  if (category == "DefaultDir") {
    for (i = split(v, sides, ":"); i > 0; i--)
      if (sides[i] != "." && sides[i] != "SourceDir" && !file_name(sides[i])) return 0
    return 1
  }
  if (category == "Version") return v ~ /^[0-9]+(\.[0-9]+)?(\.[0-9]+)?(\.[0-9]+)?$/
  if (category == "Language") return v ~ /^[0-9]+(,[0-9]+)*$/
  if (category == "Cabinet") return v ~ /^#?[^][ \\?|><:\/*"+,;=]+$/
  return 1  # Text, Formatted, Condition, CustomSource and the like: any text
}
# is_key(TABLES, COLUMN, V): V is in that column of one of the tables (";"-separated).
function is_key(key_tables, key_column, v,   list, k, t, r) {
  for (k = split(key_tables, list, ";"); k > 0; k--) {
    t = list[k]
    if (!(t in tables)) continue
    for (r = 1; r <= rows[t]; r++) if (value[t, r, key_column] == v) return 1
  }
  return 0
}
END {
  for (r = 1; r <= rows["_Validation"]; r++) {
    key = value["_Validation", r, 1] SUBSEP value["_Validation", r, 2]
    rule[key] = r
  }
  for (table in tables) {
    if (table ~ /^_(SummaryInformation|ForceCodepage)$/) continue
    for (i = 1; i <= columns[table]; i++) {
      column = name[table, i]
      if (!((table SUBSEP column) in rule)) { print "ICE03: " table "." column " has no _Validation row"; continue }
      v_row = rule[table SUBSEP column]
      nullable = value["_Validation", v_row, 3]; low = value["_Validation", v_row, 4]; high = value["_Validation", v_row, 5]
      key_tables = value["_Validation", v_row, 6]; key_column = value["_Validation", v_row, 7]
      category = value["_Validation", v_row, 8]; set = value["_Validation", v_row, 9]
      integer = type[table, i] ~ /^[iI]/
      for (r = 1; r <= rows[table]; r++) {
        v = value[table, r, i]
        where = table "." column " of row " r " ('" v "')"
        if (v == "") { if (nullable != "Y") print "ICE03: " where " is empty, which it may not be"; continue }
        if (integer && v !~ /^-?[0-9]+$/) { print "ICE03: " where " is no integer"; continue }
        if (integer && low != "" && v + 0 < low + 0) print "ICE03: " where " is below " low
        if (integer && high != "" && v + 0 > high + 0) print "ICE03: " where " is above " high
        if (set != "" && index(";" set ";", ";" v ";") == 0) print "ICE03: " where " is not one of " set
        if (key_tables != "" && category == "Version") {
          if (!of_category(v, category) && !is_key(key_tables, key_column, v)) print "ICE03: " where " is neither a version nor a key of " key_tables
          continue
        }
        if (category != "" && !of_category(v, category)) print "ICE03: " where " is no " category
        if (key_tables != "" && !is_key(key_tables, key_column, v)) print "ICE03: " where " names no row of " key_tables
      }
    }
  }
}
