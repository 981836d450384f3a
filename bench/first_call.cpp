// The first call in a fresh process against the second: rowvane_first MODE
// FILE, MODE "parse" (the file's text through parse()), "file" (the file
// through parseFromFile()) or "limit" (the construction limit's build of the
// same table, limit.h). Prints "first_us second_us". The text is read, and
// for the limit its fields cut, before the clock starts; run it in a new
// process each time. The limit's fields are cut by a parse() whose table is
// kept, so that the first build, like a first call, takes heap memory that
// no table has used before.
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "limit.h"
#include "rowvane.h"

int main(int argc, char** argv) {
    const bool known = argc == 3 && (std::strcmp(argv[1], "parse") == 0 || std::strcmp(argv[1], "file") == 0 ||
                                     std::strcmp(argv[1], "limit") == 0);
    if (!known) {
        std::cerr << "usage: rowvane_first parse|file|limit FILE\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::vector<std::string>> cut;
    construction_limit::Fields fields;
    if (mode == "limit") {
        cut = Rowvane::parse(text, ',');
        fields = construction_limit::prepare(cut);
    }
    double us[2];
    std::size_t rows = 0;
    for (double& t : us) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::vector<std::string>> table;
        if (mode == "file") {
            if (!Rowvane::parseFromFile(path, table, ',')) return 1;
        } else if (mode == "parse") {
            table = Rowvane::parse(text, ',');
        } else {
            table = construction_limit::build(fields);
        }
        t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        rows += table.size();
    }
    std::cout << us[0] << " " << us[1] << "\n";
    return rows == 0 ? 1 : 0;
}
