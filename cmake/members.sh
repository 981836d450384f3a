# Sourced by the checks of the built libraries (check-dll.sh, check-dylib.sh,
# check-msvc-dll.sh), which define fail().
#   members NAMESPACE STRING    e.g. members 'std::__1::' 'std::__1::basic_string<...>'
# prints, one a line, the demangled names of the class's constructor and four
# operations, given how the platform's C++ library spells its namespace and
# its string type.
members() {
  local std=$1 s=$2
  local row="${std}vector<$s, ${std}allocator<$s > >"
  local table="${std}vector<$row, ${std}allocator<$row > >"
  local nums="${std}vector<${std}vector<double, ${std}allocator<double> >, ${std}allocator<${std}vector<double, ${std}allocator<double> > > >"
  printf '%s\n' \
    "Rowvane::Rowvane()" \
    "Rowvane::parse($s const&, char)" \
    "Rowvane::parseFromFile($s const&, $table&, char)" \
    "Rowvane::write($s const&, $table&, $s)" \
    "Rowvane::write($s const&, $nums&, $s)"
}

#   exports_are EXPORTS MEMBER...
# checks that EXPORTS, demangled names one a line, hold each MEMBER and
# nothing else (a name may come more than once: a constructor has two
# symbols); fails naming the first missing or extra name.
exports_are() {
  local exports=$1 m extra
  shift
  for m in "$@"; do
    grep -qxF -- "$m" <<<"$exports" || fail "not exported: $m"
    echo "exported: $m"
  done
  extra=$(comm -23 <(sort -u <<<"$exports") <(printf '%s\n' "$@" | sort -u))
  [[ -z $extra ]] || fail "$(wc -l <<<"$extra") more names exported than the class's members, first: $(head -n 1 <<<"$extra")"
  echo "exported: nothing else"
}
