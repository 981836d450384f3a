// The first call in a fresh process against the second: rowvane_first MODE
// FILE, MODE "parse" (the file's text through parse()) or "file" (the file
// through parseFromFile()). Prints "first_us second_us". The text is read
// before the clock starts; run it in a new process each time.
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "rowvane.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: rowvane_first parse|file FILE\n";
        return 2;
    }
    const bool from_file = std::strcmp(argv[1], "file") == 0;
    const std::string path = argv[2];
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    double us[2];
    std::size_t rows = 0;
    for (double& t : us) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::vector<std::string>> table;
        if (from_file) {
            if (!Rowvane::parseFromFile(path, table, ',')) return 1;
        } else {
            table = Rowvane::parse(text, ',');
        }
        t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        rows += table.size();
    }
    std::cout << us[0] << " " << us[1] << "\n";
    return rows == 0 ? 1 : 0;
}
