// Peak memory of one parseFromFile() in a fresh process: rowvane_peak FILE.
// Prints the file size, the peak resident size of the whole process, the
// resident size before the load, and the heap the finished table holds, all in
// bytes. Peak minus the start minus the table is what reading cost on top of
// the result.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <string>

#include "rowvane.h"

namespace {

long long peak_rss() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

long long heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: rowvane_peak FILE\n";
        return 2;
    }
    struct stat st;
    if (stat(argv[1], &st) != 0) return 1;
    const long long start_rss = peak_rss();
    const long long start_heap = heap_in_use();
    std::vector<std::vector<std::string>> table;
    if (!Rowvane::parseFromFile(argv[1], table, ',')) return 1;
    const long long table_heap = heap_in_use() - start_heap;
    std::cout << st.st_size << " " << peak_rss() << " " << start_rss << " " << table_heap << "\n";
    return table.empty() ? 1 : 0;
}
