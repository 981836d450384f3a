// Rowvane in one page: text in memory to a table, a table of strings to a
// file and back, a table of numbers to a file.
#include <rowvane.h>

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

using Table = std::vector<std::vector<std::string>>;

int main() {
    // Rows end at line feeds, fields at the separator; double quotes protect
    // both, and two double quotes inside them give one.
    Table people = Rowvane::parse("name,note\nAda,\"first, and \"\"only\"\"\"\n", ',');
    std::cout << people.size() << " rows; row 2, field 2: " << people[1][1] << '\n';

    // A table of strings to a file and back. A failure returns false after
    // one line on std::cerr that says why.
    if (!Rowvane::write("people.csv", people, ";")) return 1;
    Table again;
    if (!Rowvane::parseFromFile("people.csv", again, ';')) return 1;
    std::cout << "people.csv reads back " << (again == people ? "the same" : "another") << " table\n";

    // Numbers are written as printf's "%f" writes them.
    std::vector<std::vector<double>> numbers = {{1.5, -2}, {1e6, 0.1}};
    if (!Rowvane::write("numbers.csv", numbers, ";")) return 1;
    if (!Rowvane::parseFromFile("numbers.csv", again, ';')) return 1;
    for (const auto& row : again) {
        for (std::size_t f = 0; f < row.size(); ++f) std::cout << (f == 0 ? "[" : " [") << row[f] << ']';
        std::cout << '\n';
    }
    return 0;
}
