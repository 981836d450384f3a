# Sourced by check-dll.sh and check-dylib.sh: prints, one a line, the
# demangled names of the class's constructor and four operations, given how
# the platform's C++ library spells its namespace and its string type:
#   members NAMESPACE STRING    e.g. members 'std::__1::' 'std::__1::basic_string<...>'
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
